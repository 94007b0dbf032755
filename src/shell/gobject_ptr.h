#pragma once
// Owning pointers for GLib, GDK and WebKit objects: each gives its object back
// with the library's own release call when it goes out of scope.

#include <gdk/gdk.h>
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace launcher::shell {

template <auto Release>
struct GReleaser {
  void operator()(auto* object) const { Release(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GReleaser<g_object_unref>>;

using GCharPtr = std::unique_ptr<gchar, GReleaser<g_free>>;
using GBytesPtr = std::unique_ptr<GBytes, GReleaser<g_bytes_unref>>;
using GUriPtr = std::unique_ptr<GUri, GReleaser<g_uri_unref>>;
using GErrorPtr = std::unique_ptr<GError, GReleaser<g_error_free>>;
using GdkEventPtr = std::unique_ptr<GdkEvent, GReleaser<gdk_event_free>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, GReleaser<webkit_user_script_unref>>;
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, GReleaser<webkit_script_message_reply_unref>>;

}  // namespace launcher::shell

/*
 * Answers requests on the app scheme from the embedded asset map. A request is served only when
 * its host is localhost and its path resolves to an asset; the asset is decompressed and handed to
 * WebKit as an in-memory stream with status 200, its content type and its length. Other hosts,
 * unknown paths and failed decompression finish the request with a GIO error instead.
 * serve_page_files registers the handler and marks the scheme as secure and CORS-enabled on the
 * context's security manager.
 */
#include "shell/page_server.h"

#include <string>

#include "shell/app_origin.h"
#include "shell/gobject_ptr.h"

namespace launcher::shell {
namespace {

// The error is built in the G_IO_ERROR domain and released by GErrorPtr when this returns.
void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  // The user data is the map passed to serve_page_files, so it must still exist when any request
  // arrives.
  const auto& files = *static_cast<const EmbeddedAssetMap*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);

  // Only the application's own host is served.
  const GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  // A URI that does not parse gives a null pointer, so own_host is false and the request is
  // answered as not found; g_strcmp0 also accepts a null host.
  const bool own_host = parsed && g_strcmp0(g_uri_get_host(parsed.get()), "localhost") == 0;
  // A null path is looked up as the empty string.
  const EmbeddedAsset* asset = own_host ? resolve_asset(files, path ? path : "") : nullptr;
  if (!asset) return fail_request(request, G_IO_ERROR_NOT_FOUND, std::string("not found: ") + uri);

  util::Result<std::string> body = decompress_asset(*asset);
  if (!body) return fail_request(request, G_IO_ERROR_INVALID_DATA, body.error());

  // The body moves to the heap so the GBytes can point into it; the free function deletes that
  // string when the last reference to the bytes is dropped, which can happen after serve has
  // returned.
  std::string* owned = new std::string(std::move(body).value());
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const std::string content_type(content_type_for(asset->key));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Without headers of its own the answer shows the page no Content-Type
  // (fetch() and blobs see none), although the engine knows the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  // Content-Length is taken from the same bytes as the response's length, so the two always agree.
  soup_message_headers_replace(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes.get())).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void serve_page_files(WebKitWebContext* context, const EmbeddedAssetMap& files) {
  // The const_cast is needed only because the callback's data pointer is non-const; serve reads
  // the map through a const reference, and the null destroy function means the context never frees
  // it.
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, const_cast<EmbeddedAssetMap*>(&files), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Module scripts with `crossorigin` and storage need a secure, CORS-enabled scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace launcher::shell

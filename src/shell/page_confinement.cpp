#include "shell/page_confinement.h"

#include <vector>

#include "shell/app_origin.h"

namespace launcher::shell {
namespace {

// Besides the page itself, frames may show "data:" URLs, which the engine never
// lets become the top-level page. No "about:" page is allowed: a frame keeps its
// first empty document without one, and "about:srcdoc" would replace the page
// with a blank one when the page navigates there itself. This engine's policy
// decision does not say whether a navigation is the page's or a frame's, so
// frames lose their "srcdoc" content too (the page has none).
bool allowed_target(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  return at_app_origin(u) || u.starts_with("data:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
      // A reload or a move in the history would show the page afresh, while a
      // download or an installation goes on unseen behind it.
      const bool refused = kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
                           !allowed_target(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      if (!refused) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The application has one window; outside links go to the system's
      // handler through the page's own link handling.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Only the items that edit or copy text remain; the browser's own (back,
// forward, stop, reload, open or save a link or an image, ...) are removed.
bool is_text_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

void remove_items(WebKitContextMenu* menu, bool (*unwanted)(WebKitContextMenuItem* item, bool last_kept_is_separator)) {
  std::vector<WebKitContextMenuItem*> removed;
  bool last_kept_is_separator = true;  // none kept yet: no separator at the top
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (unwanted(item, last_kept_is_separator)) {
      removed.push_back(item);
    } else {
      last_kept_is_separator = webkit_context_menu_item_is_separator(item);
    }
  }
  for (WebKitContextMenuItem* item : removed) webkit_context_menu_remove(menu, item);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  remove_items(menu, [](WebKitContextMenuItem* item, bool) {
    return !webkit_context_menu_item_is_separator(item) &&
           !is_text_action(webkit_context_menu_item_get_stock_action(item));
  });
  // Then the separators that no longer stand between two groups.
  remove_items(menu, [](WebKitContextMenuItem* item, bool last_kept_is_separator) {
    return webkit_context_menu_item_is_separator(item) && last_kept_is_separator;
  });
  if (guint n = webkit_context_menu_get_n_items(menu);
      n > 0 && webkit_context_menu_item_is_separator(webkit_context_menu_get_item_at_position(menu, n - 1))) {
    webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, n - 1));
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

// The engine shows the page at the desktop's text scale (the screen's
// resolution over 96 dpi) by zooming the whole page, so a fixed-size window
// would cut it. The opposite zoom keeps its CSS pixels at the window's size.
void keep_css_pixels(WebKitWebView* view) {
  const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(view)));
  if (resolution > 0) webkit_web_view_set_zoom_level(view, 96.0 / resolution);
}

}  // namespace

void confine_to_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  // Nothing from another program is dropped onto the page: a dropped file or
  // link would otherwise replace it.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  keep_css_pixels(view);
}

}  // namespace launcher::shell

// The page behaviour shared by every web view of the program.
#include <string_view>

#include "gtk_browsing.hpp"

namespace shell::gtk {

namespace {

// The program never shows a local file. What reaches the view as a file: navigation is a file
// dropped where the page takes no drop (the engine would open it in place of the site) or a
// page's attempt to open one; both are refused. A drop the page handles is no navigation and
// reaches the page unchanged.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  if (!scheme || std::string_view(scheme) != "file") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void add_page_behaviour(AppState& app, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  add_error_pages(view);
  add_permission_prompts(app, view);
  add_desktop_notifications(app, view);
}

}  // namespace shell::gtk

// Copyright Tolvaro. Keeping a window's page usable after a failed load or a lost web process.
#define G_LOG_DOMAIN "platform-window"

#include <webkit2/webkit2.h>

#include "platform/window/window_impl.h"

namespace platform::window {
namespace {

// A page whose web process ends on its own is loaded again at most this often in this while,
// so a page that brings its process down every time does not keep the machine busy.
constexpr size_t kRestartLimit = 3;
constexpr gint64 kRestartWindowUs = gint64(60) * G_USEC_PER_SEC;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                            : "ended unexpectedly";
}

}  // namespace

void WindowImpl::on_load_failed(const char* failing_uri, GError* error) {
  // A load that was stopped, or replaced by another one, is no failure of its address.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return;
  }
  failed_address_ = failing_uri ? std::string(failing_uri) : std::string();
}

// The engine's error page stands in for the address that failed; reloading it reloads only
// the error page's own content, which leaves the view blank for good. A reload there loads the
// address that failed instead. Any other navigation leaves the error page behind.
bool WindowImpl::on_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !failed_address_) return FALSE;
  std::string address = std::move(*failed_address_);
  failed_address_.reset();
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD ||
      address.empty()) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  webkit_web_view_load_uri(web_view(), address.c_str());
  return TRUE;
}

void WindowImpl::on_web_process_ended(WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !alive_.load()) return;
  gint64 now = g_get_monotonic_time();
  while (!restarts_.empty() && now - restarts_.front() >= kRestartWindowUs) restarts_.pop_front();
  if (restarts_.size() >= kRestartLimit) {
    g_message(
        "the web process of window `%s` %s again; after %zu reloads within %d s the "
        "page is left as it is",
        label().c_str(), termination_text(reason), kRestartLimit,
        int(kRestartWindowUs / G_USEC_PER_SEC));
    return;
  }
  restarts_.push_back(now);
  g_message("the web process of window `%s` %s; reloading the page (%zu of %zu)", label().c_str(),
            termination_text(reason), restarts_.size(), kRestartLimit);
  webkit_web_view_reload(web_view());
}

}  // namespace platform::window

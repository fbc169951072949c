// Copyright Tolvaro. The one web context and website data manager that every web view shares.
#define G_LOG_DOMAIN "platform-window"

#include "platform/window/web_context.h"

#include "platform/loop/main_queue.h"

namespace platform::window {
namespace {

// Sets up the web context over per-application data and cache directories, and makes the content
// manager through which a web view gets its page scripts. Scripts registered with
// add_page_script() are copied into each manager made afterwards; a manager that already exists
// does not receive later ones. A mutex guards the script list, while the WebKit objects are made
// on the main thread.
std::string join(const char* base, const std::string& leaf) {
  GFreePtr<char> path(g_build_filename(base, leaf.c_str(), nullptr));
  return path.get();
}

using UserScriptPtr = std::unique_ptr<WebKitUserScript, CDeleter<webkit_user_script_unref>>;

}  // namespace

std::string data_directory(const std::string& identifier) {
  return join(g_get_user_data_dir(), identifier);
}

std::string cache_directory(const std::string& identifier) {
  return join(g_get_user_cache_dir(), identifier);
}

WebContext::WebContext(const std::string& identifier) {
  loop::assert_main_thread("WebContext");
  std::string data = data_directory(identifier);
  std::string cache = cache_directory(identifier);
  // The data manager comes first because the context is built on it. The null ends the property
  // list, and adopt() takes over the reference that the constructor returns.
  data_manager_ = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context_ = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager_.get()));
}

WebContext::~WebContext() = default;

void WebContext::add_page_script(std::string source) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(source));
}

GObjectPtr<WebKitUserContentManager> WebContext::make_content_manager(
    std::string_view first_script) const {
  loop::assert_main_thread("WebContext::make_content_manager");
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto add = [&manager](const std::string& source) {
    // Top frame only: a frame of another origin must never get the page API.
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    // The manager takes its own reference, so the script may be released when `script` goes out of
    // scope.
    webkit_user_content_manager_add_script(manager.get(), script.get());
  };
  // WebKit runs scripts of the same injection time in the order they were added, so `first_script`
  // runs before the shared ones and these can rely on what it sets up.
  if (!first_script.empty()) add(std::string(first_script));
  std::lock_guard lock(mutex_);
  for (const auto& source : scripts_) add(source);
  return manager;
}

}  // namespace platform::window

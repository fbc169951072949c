// Copyright Tolvaro. The one web context and website data manager that every web view shares.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/base/gobject_ptr.h"

namespace platform::window {

class WebContext {
 public:
  // Website data goes under the user's data directory joined with `identifier`, the cache under
  // the cache directory likewise (main thread, after the window layer has started).
  explicit WebContext(const std::string& identifier);
  ~WebContext();

  WebKitWebContext* context() const { return context_.get(); }
  WebKitWebsiteDataManager* data_manager() const { return data_manager_.get(); }

  // Page scripts for every web view made from now on: injected at document start into the top
  // frame, in the order they were added. Safe from any thread.
  void add_page_script(std::string source);
  // A new content manager holding `first_script` (when not empty) and then every page script,
  // each injected like the page scripts (main thread).
  GObjectPtr<WebKitUserContentManager> make_content_manager(std::string_view first_script) const;

 private:
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

// $XDG_DATA_HOME (or ~/.local/share) and the cache directory, each joined with `identifier`.
std::string data_directory(const std::string& identifier);
std::string cache_directory(const std::string& identifier);

}  // namespace platform::window

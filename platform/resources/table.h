// Copyright Tolvaro. Native objects that pages make, held for the web view that made them.
//
// A page's images, menus, menu items and tray icons live here under small integer ids ("rid").
// Each entry belongs to one web view; it goes when the page of that web view goes (a new
// document, a crash, its window closing) or when the page closes it. Ids are never reused, so an
// id that names nothing now was closed (or belonged to a page that has gone).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/handle.h"
#include "platform/base/result.h"

namespace platform::resources {

using Rid = uint32_t;

// What the table holds. `kind()` names the object in error texts ("an image", "a tray icon").
class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view kind() const = 0;
  // Called once, on the main thread, when the entry is dropped (closed, or its page gone). The
  // object itself may live on where something else holds it (an image in a menu item).
  virtual void on_close() {}
};

class Table {
 public:
  // Adds `resource` for the web view `webview`; its new id.
  Rid add(std::string_view webview, std::shared_ptr<Resource> resource);
  // The entry `rid` of the web view `webview`, or the text that says why there is none.
  Result<std::shared_ptr<Resource>> find(std::string_view webview, Rid rid) const;
  // As find(), of the type T; `wanted` names T in the error ("an image").
  template <class T>
  Result<std::shared_ptr<T>> get(std::string_view webview, Rid rid, std::string_view wanted) const {
    auto found = find(webview, rid);
    if (!found) return found.error();
    if (auto typed = std::dynamic_pointer_cast<T>(*found)) return typed;
    return make_error("resource " + std::to_string(rid) + " is " + std::string((*found)->kind()) +
                      ", not " + std::string(wanted));
  }
  // The id under which `webview` holds `resource`, or 0.
  Rid id_of(std::string_view webview, const Resource* resource) const;
  // Drops one entry (main thread).
  Result<void> close(std::string_view webview, Rid rid);
  // Drops every entry of the web view (main thread): its page has gone.
  void drop_webview(std::string_view webview);
  size_t size() const;

  // The document counter of a web view: it grows each time the web view's page goes, so what a
  // page made can tell whether that page is still the one shown.
  uint64_t document(std::string_view webview) const;

 private:
  struct Entry {
    std::string webview;
    std::shared_ptr<Resource> resource;
  };
  static void close_all(std::vector<std::shared_ptr<Resource>> dropped);

  // Drops `rid` from the index by object (the lock is held).
  void unindex(const Entry& entry, Rid rid);

  mutable std::mutex mutex_;
  Rid next_ = 1;
  std::map<Rid, Entry> entries_;
  // The ids of each object, so that finding an object's id does not go through every entry (a
  // page may hold many, and asks for the ids of a whole menu's entries at once).
  std::multimap<const Resource*, Rid> ids_;
  std::map<std::string, uint64_t, std::less<>> documents_;
};

// The application's table, made in managed state on first use.
std::shared_ptr<Table> table(const app::AppHandle& app);

}  // namespace platform::resources

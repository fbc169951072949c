// Copyright Tolvaro. The resource table.
#define G_LOG_DOMAIN "platform-resources"

#include "platform/resources/table.h"

#include <glib.h>

#include "platform/loop/main_queue.h"

namespace platform::resources {

// Keeps objects under rising ids, with a second index from object to ids that changes together
// with the entries under one mutex. close and drop_webview belong on the main thread; they take
// entries out under the lock and run the clean-ups after releasing it. drop_webview also raises
// the web view's document counter.
Rid Table::add(std::string_view webview, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  Rid rid = next_++;
  // The raw pointer must be indexed before the next line moves `resource` away.
  ids_.emplace(resource.get(), rid);
  entries_.emplace(rid, Entry{std::string(webview), std::move(resource)});
  return rid;
}

Result<std::shared_ptr<Resource>> Table::find(std::string_view webview, Rid rid) const {
  std::lock_guard lock(mutex_);
  const std::string id = std::to_string(rid);
  auto it = entries_.find(rid);
  if (it != entries_.end()) {
    if (it->second.webview != webview) {
      return make_error("resource " + id + " belongs to another web view");
    }
    return it->second.resource;
  }
  // Ids below next_ have been given out. With next_ at 5, a missing 3 was closed, while 0 and 7
  // never existed.
  if (rid != 0 && rid < next_) return make_error("resource " + id + " has been closed");
  return make_error("there is no resource with id " + id);
}

Rid Table::id_of(std::string_view webview, const Resource* resource) const {
  std::lock_guard lock(mutex_);
  // One object can be held under several ids, also by different web views, so the range is
  // searched for an entry of this web view.
  auto [first, last] = ids_.equal_range(resource);
  for (auto it = first; it != last; ++it) {
    if (auto entry = entries_.find(it->second);
        entry != entries_.end() && entry->second.webview == webview) {
      return it->second;
    }
  }
  return 0;
}

void Table::unindex(const Entry& entry, Rid rid) {
  auto [first, last] = ids_.equal_range(entry.resource.get());
  for (auto it = first; it != last; ++it) {
    // Only the pair with this id goes; the object's other ids stay indexed.
    if (it->second == rid) {
      ids_.erase(it);
      return;
    }
  }
}

Result<void> Table::close(std::string_view webview, Rid rid) {
  loop::assert_main_thread("resources::Table::close");
  // find() takes the lock itself, and std::mutex is not recursive, so it must be called before
  // locking here. Its shared pointer keeps the object alive past the erase, for on_close().
  auto found = find(webview, rid);
  if (!found) return found.error();
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(rid); it != entries_.end()) {
      unindex(it->second, rid);
      entries_.erase(it);
    }
  }
  close_all({std::move(found).value()});
  return {};
}

void Table::drop_webview(std::string_view webview) {
  loop::assert_main_thread("resources::Table::drop_webview");
  std::vector<std::shared_ptr<Resource>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Counts up even if the web view holds no entries.
    ++documents_[std::string(webview)];
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.webview == webview) {
        // unindex looks the object up by its pointer, so it must run before the move on the next
        // line empties that pointer.
        unindex(it->second, it->first);
        dropped.push_back(std::move(it->second.resource));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Newest first, so that what was made from older objects goes before them.
  std::vector<std::shared_ptr<Resource>> reversed(dropped.rbegin(), dropped.rend());
  close_all(std::move(reversed));
}

// Outside the lock: a resource's clean-up may use the table again.
void Table::close_all(std::vector<std::shared_ptr<Resource>> dropped) {
  for (auto& resource : dropped) {
    // Catching per object lets the remaining clean-ups run when one throws.
    try {
      resource->on_close();
    } catch (...) {
      g_debug("a resource's clean-up threw; the entry is gone all the same");
    }
  }
}

size_t Table::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

uint64_t Table::document(std::string_view webview) const {
  std::lock_guard lock(mutex_);
  auto it = documents_.find(webview);
  return it == documents_.end() ? 0 : it->second;
}

std::shared_ptr<Table> table(const app::AppHandle& app) {
  if (auto found = app.get<Table>()) return found;
  (void)app.state().manage<Table>(std::make_shared<Table>());
  // Fetched again from the state, so callers get the table that is actually held there.
  return app.get<Table>();
}

}  // namespace platform::resources

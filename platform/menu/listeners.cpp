// Copyright Tolvaro. The application-wide ordered list of menu-selection listeners.
#define G_LOG_DOMAIN "platform-menu"

#include "platform/menu/listeners.h"

#include <glib.h>

namespace platform::menu {

void ListenerList::add(Listener listener) {
  std::lock_guard lock(list_mutex_);
  listeners_.push_back(std::move(listener));
}

size_t ListenerList::size() const {
  std::lock_guard lock(list_mutex_);
  return listeners_.size();
}

void ListenerList::deliver(const Selection& selection) {
  // The recursive mutex lets a listener deliver again on its own thread; that selection then
  // waits in pending_ until the current one has reached every listener.
  std::lock_guard delivery(delivery_mutex_);
  if (delivering_) {
    pending_.push_back(selection);
    return;
  }
  delivering_ = true;
  deliver_one(selection);
  while (!pending_.empty()) {
    Selection next = std::move(pending_.front());
    pending_.pop_front();
    deliver_one(next);
  }
  delivering_ = false;
}

void ListenerList::deliver_one(const Selection& selection) {
  std::vector<Listener> snapshot;
  {
    std::lock_guard lock(list_mutex_);
    snapshot = listeners_;
  }
  for (auto& listener : snapshot) {
    Selection copy = selection;
    try {
      listener(copy);
    } catch (...) {
      g_critical("a menu listener threw; the selection goes on to the next listener");
    }
  }
}

}  // namespace platform::menu

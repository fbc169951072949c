// Copyright Tolvaro. The application-wide ordered list of menu-selection listeners.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/menu/model.h"

namespace platform::menu {

// Listeners are called in the order they were added, each with its own copy of the selection.
// One delivery runs at a time, and the list stays fixed while it runs: a listener added during a
// delivery (from a listener, say) takes part from the next selection on. Adding never waits for
// a delivery, so a listener may add listeners without deadlock; a selection delivered from
// within a listener is queued and delivered after the current one.
class ListenerList {
 public:
  using Listener = std::function<void(const Selection&)>;

  void add(Listener listener);
  void deliver(const Selection& selection);
  size_t size() const;

 private:
  void deliver_one(const Selection& selection);

  mutable std::mutex list_mutex_;      // guards listeners_
  std::vector<Listener> listeners_;
  std::recursive_mutex delivery_mutex_;  // held for a whole delivery
  std::deque<Selection> pending_;        // re-entrant selections; guarded by delivery_mutex_
  bool delivering_ = false;              // guarded by delivery_mutex_
};

}  // namespace platform::menu

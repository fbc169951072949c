// Copyright Tolvaro. A top-level window with its one web view, both under one label.
//
// Requests may come from any thread. On the main thread they act at once (close is always queued
// to a later turn); from any other thread they are posted to the main loop in call order and not
// awaited. The only failure a request reports is that the loop has ended, or that the window is
// gone.
//
// A show, unminimize or set_focus request made after a close request that has not been carried
// out yet cancels that close: "close, then show" within one turn of the loop (or from another
// thread before the loop gets to the close) leaves the window open. hide and eval do not cancel
// a close. A queued close waits until the window's page has taken every answer sent to it before
// (at most a second), so a page that asks for its own window to close still hears the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace platform::window {

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> close() = 0;  // as the window's close button: always queued
  // Queries answer on the main thread only; elsewhere they fail.
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  // The launcher badge: a count, or none to clear it.
  virtual Result<void> set_badge(std::optional<int64_t> count) = 0;
  // Runs a script in the web view's main world; the result is not awaited.
  virtual Result<void> eval(std::string script) = 0;
};

}  // namespace platform::window

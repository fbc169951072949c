// Copyright Tolvaro. Another X client for tests: holds a key grab on the root window.
#pragma once

#include <memory>
#include <string>

namespace live {

class GrabbingClient {
 public:
  // Connects to `display` and grabs Control+Shift with the key of `keysym_name` ("n").
  GrabbingClient(const std::string& display, const char* keysym_name);
  ~GrabbingClient();
  bool ok() const;
  // Drops the grab by closing the connection.
  void close();

 private:
  void* dpy_ = nullptr;
};

}  // namespace live

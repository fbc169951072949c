// Copyright Tolvaro. The indicator library, opened at run time.
//
// The tray talks to the desktop's status-notifier host through libayatana-appindicator3 (or
// the older libappindicator3 of the same interface). It is opened with dlopen so the program
// starts, and reports a clear error, on a system without it; no development headers are used,
// only the handful of entry points declared here.
#pragma once

#include <string>
#include <vector>

#include "platform/base/result.h"

typedef struct _GtkMenu GtkMenu;

namespace platform::tray {

struct IndicatorApi {
  // The values of the library's category and status enumerations that the tray uses.
  static constexpr int kCategoryApplicationStatus = 0;
  static constexpr int kStatusPassive = 0;
  static constexpr int kStatusActive = 1;

  void* (*new_with_path)(const char* id, const char* icon_name, int category,
                         const char* icon_theme_path) = nullptr;
  void (*set_status)(void* indicator, int status) = nullptr;
  void (*set_menu)(void* indicator, GtkMenu* menu) = nullptr;
  void (*set_title)(void* indicator, const char* title) = nullptr;
  void (*set_label)(void* indicator, const char* label, const char* guide) = nullptr;
  // The icon by name, with the text that describes it to hosts and assistive tools
  // (the item's "IconAccessibleDesc" on the bus).
  void (*set_icon_full)(void* indicator, const char* icon_name, const char* description) = nullptr;
  void (*set_icon_theme_path)(void* indicator, const char* path) = nullptr;

  std::string library;  // the file name that was opened
};

// The default library names, in the order they are tried.
std::vector<std::string> default_indicator_libraries();

// Opens the first of `names` that loads and has every entry point. Never closed: the library
// registers GObject types that cannot be unloaded.
Result<IndicatorApi> load_indicator(const std::vector<std::string>& names);

}  // namespace platform::tray

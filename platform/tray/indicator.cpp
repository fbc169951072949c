// Copyright Tolvaro. Opening the indicator library.
#include "platform/tray/indicator.h"

#include <dlfcn.h>

namespace platform::tray {
namespace {

// Looks up one entry point; false (and `why` set) when it is missing.
template <class Fn>
bool bind(void* handle, const char* symbol, Fn& fn, std::string& why) {
  dlerror();
  void* address = dlsym(handle, symbol);
  // A null address is the only sign of failure used here. `fn` is left as it was then, so a
  // pointer in `api` stays null when its symbol is missing.
  if (address == nullptr) {
    why = std::string("no symbol ") + symbol;
    return false;
  }
  fn = reinterpret_cast<Fn>(address);
  return true;
}

bool bind_all(void* handle, IndicatorApi& api, std::string& why) {
  // The && chain stops at the first missing symbol, so `why` names that one and the later pointers
  // stay null. The caller must drop `api` when this returns false.
  return bind(handle, "app_indicator_new_with_path", api.new_with_path, why) &&
         bind(handle, "app_indicator_set_status", api.set_status, why) &&
         bind(handle, "app_indicator_set_menu", api.set_menu, why) &&
         bind(handle, "app_indicator_set_title", api.set_title, why) &&
         bind(handle, "app_indicator_set_label", api.set_label, why) &&
         bind(handle, "app_indicator_set_icon_full", api.set_icon_full, why) &&
         bind(handle, "app_indicator_set_icon_theme_path", api.set_icon_theme_path, why);
}

}  // namespace

std::vector<std::string> default_indicator_libraries() {
  return {"libayatana-appindicator3.so.1", "libappindicator3.so.1"};
}

Result<IndicatorApi> load_indicator(const std::vector<std::string>& names) {
  std::string reasons;
  for (const std::string& name : names) {
    std::string why;
    // RTLD_NOW makes a library with unresolved symbols fail here, where the next name can still be
    // tried, and not at a later call through a pointer.
    if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      IndicatorApi api;
      if (bind_all(handle, api, why)) {
        api.library = name;
        return api;
      }
      why = name + ": " + why;
      dlclose(handle);
    } else {
      // dlerror() hands out its message once and then returns null, so the text is kept before it
      // is tested.
      const char* text = dlerror();
      why = text != nullptr ? text : name + ": cannot be opened";
    }
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  return make_error("tray icons need the indicator library, which could not be loaded (" + reasons +
                    ")");
}

}  // namespace platform::tray

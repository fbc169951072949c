// Copyright Tolvaro. The tray icon, its menu, the main window's presentation and the unread count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/menu/model.h"
#include "platform/tray/tray.h"
#include "src/shell.h"

namespace tolvaro {

inline constexpr std::string_view kTrayId = "tolvaro-tray";

// Builds the tray menu and the icon "tolvaro-tray" and keeps the icon in managed state. A tray
// image that does not decode is fatal ("failed to load tray icon").
platform::Result<void> install(ShellHandle& app);

// A left click (on release) toggles the main window; every other pointer event does nothing.
void handle_tray_click(platform::tray::TrayIcon& icon, const platform::tray::IconEvent& event);
// Acts on the six tray ids; every other id does nothing.
void handle_tray_menu_event(ShellHandle& app, const platform::menu::Selection& selection);

// Hides the main window when it is visible and focused, else brings it forward. With
// `focused_before`, that is taken as its focus instead of asking (a menu the program showed has
// taken the focus by the time its item is chosen).
void toggle_main(ShellHandle& app, std::optional<bool> focused_before = std::nullopt);
// Brings the main window forward.
void show_main(ShellHandle& app);

// The tray tooltip for an unread count: "Tolvaro" for 0, "Tolvaro — {} unread" otherwise.
std::string unread_tooltip(uint32_t count);
// Sets the tray icon's tooltip to the count's text; nothing when there is no tray icon.
void update_unread(ShellHandle& app, uint32_t count);

// Decodes the compiled-in tray image into RGBA pixels.
platform::Result<platform::tray::Image> decode_tray_image(const unsigned char* png, size_t size);

}  // namespace tolvaro

// Copyright Tolvaro. The tray icon and its menu.
#include "src/tray.h"

#include <array>
#include <optional>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/base/gobject_ptr.h"
#include "platform/loop/process.h"
#include "platform/runtime/builder.h"
#include "platform/tray/service.h"
#include "src/windows.h"

namespace tolvaro {
namespace embedded {
// The array has no known bound here, so sizeof cannot give its length and the size has to come
// from its own symbol.
extern const unsigned char tray_png[];
extern const std::size_t tray_png_size;
}  // namespace embedded

namespace {

using platform::Result;

struct TrayEntry {
  std::string_view id;  // "" for a separator
  std::string_view label;
};

// The ids must match the comparisons in handle_tray_menu_event letter for letter. The rows with an
// empty id become separators, which leaves six items that can be chosen.
constexpr std::array<TrayEntry, 8> kTrayMenu = {{
    {"tray-open", "Open Tolvaro"},
    {"tray-keypad", "Open Keypad"},
    {"tray-mini-keypad", "Mini Keypad"},
    {"tray-toggle-mute", "Toggle Mute"},
    {{}, {}},
    {"tray-sign-out", "Sign Out"},
    {{}, {}},
    {"tray-quit", "Quit Tolvaro"},
}};

// Uses the same submenu builder as the menu bar, with items that have no accelerator. The first
// item that cannot be made ends the build with its error.
Result<std::shared_ptr<const platform::menu::Submenu>> build_tray_menu() {
  platform::menu::SubmenuBuilder menu{"Tolvaro"};
  for (const auto& entry : kTrayMenu) {
    if (entry.id.empty()) {
      menu.separator();
      continue;
    }
    auto item = platform::menu::make_item(std::string(entry.id), std::string(entry.label),
                                          std::nullopt, true);
    if (!item) return item.error();
    menu.append(std::move(item).value());
  }
  return menu.build();
}

}  // namespace

Result<platform::tray::Image> decode_tray_image(const unsigned char* png, size_t size) {
  auto loader = platform::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  GError* raw_error = nullptr;
  // Closing tells the loader that no more data will come, and an image cut short may only be
  // reported then, so its result counts as much as the write's. After a failed write the close is
  // skipped, since the loader has already closed itself.
  if (!gdk_pixbuf_loader_write(loader.get(), png, size, &raw_error) ||
      !gdk_pixbuf_loader_close(loader.get(), &raw_error)) {
    platform::GErrorPtr error(raw_error);
    return platform::Error{error ? error->message : "the image does not decode"};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  // Both calls can succeed without yielding a picture, so the pointer needs its own test.
  if (!pixbuf) return platform::Error{"the image does not decode"};
  // Makes a new pixbuf with four channels even when the source already has alpha, so the copy
  // below can count on 4 bytes per pixel. FALSE means that no colour is turned transparent and the
  // three zeros are ignored. The copy is ours to release; the source stays the loader's.
  auto rgba = platform::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  const int width = gdk_pixbuf_get_width(rgba.get());
  const int height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  platform::tray::Image image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  // The cast comes first so that the product is computed in size_t and not in int. An image of 32
  // by 32 pixels reserves 4096 bytes.
  image.rgba.reserve(static_cast<size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row) {
    // Rows start stride bytes apart, which may be more than width * 4. Copying row by row leaves
    // such padding out, so the result is tightly packed: 128 bytes per row for a width of 32.
    const guint8* line = pixels + static_cast<ptrdiff_t>(row) * stride;
    image.rgba.insert(image.rgba.end(), line, line + static_cast<ptrdiff_t>(width) * 4);
  }
  return image;
}

Result<void> install(ShellHandle& app) {
  auto image = decode_tray_image(embedded::tray_png, embedded::tray_png_size);
  if (!image) platform::loop::fatal("failed to load tray icon: " + image.message());
  auto menu = build_tray_menu();
  if (!menu) return menu.error();

  platform::tray::TrayIconSpec spec;
  spec.id = std::string(kTrayId);
  spec.icon = std::move(image).value();
  spec.tooltip = "Tolvaro";
  spec.menu = std::move(menu).value();
  spec.icon_is_template = false;
  spec.menu_on_left_click = false;
  spec.on_icon_event = handle_tray_click;
  spec.on_menu_event = handle_tray_menu_event;
  auto icon = platform::tray::build_tray_icon(app, spec);
  if (!icon) return icon.error();
  (void)app.state().manage(std::move(icon).value());
  return {};
}

void handle_tray_click(platform::tray::TrayIcon& icon, const platform::tray::IconEvent& event) {
  using Event = platform::tray::IconEvent;
  // Press and release differ only in button_state. Acting on both would toggle twice in one click
  // and undo the first change.
  if (event.kind != Event::Kind::Click || event.button != Event::Button::Left ||
      event.button_state != Event::ButtonState::Up) {
    return;
  }
  if (const auto* app = icon.app()) {
    // The icon hands out a pointer to a const handle and toggle_main wants a mutable one, so a
    // copy is passed.
    ShellHandle handle = *app;
    toggle_main(handle);
  }
}

namespace {

enum class TrayAction { ToggleMain, ShowKeypad, MiniKeypad, ToggleMute, SignOut, Quit };

std::optional<TrayAction> tray_action(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, TrayAction>, 6> kRows = {{
      {"tray-open", TrayAction::ToggleMain},
      {"tray-keypad", TrayAction::ShowKeypad},
      {"tray-mini-keypad", TrayAction::MiniKeypad},
      {"tray-toggle-mute", TrayAction::ToggleMute},
      {"tray-sign-out", TrayAction::SignOut},
      {"tray-quit", TrayAction::Quit},
  }};
  for (const auto& [row_id, action] : kRows) {
    if (row_id == id) return action;
  }
  return std::nullopt;
}

// The main window's focus when the tray menu opened, where the program showed that menu
// itself: by the time an item is chosen the menu has taken the focus.
std::optional<bool> main_focus_at_menu_open(ShellHandle& app) {
  auto icon = platform::tray::tray_by_id(app, kTrayId);
  return icon ? icon->focused_when_menu_opened(kMainLabel) : std::nullopt;
}

}  // namespace

void handle_tray_menu_event(ShellHandle& app, const platform::menu::Selection& selection) {
  const auto action = tray_action(selection.id);
  if (!action) return;
  // A page's own item of a tray id does not show, hide or focus the main window, which the mini
  // keypad's page may not do through its own commands either (it may open the keypad and quit).
  const bool moves_main = *action == TrayAction::ToggleMain || *action == TrayAction::ShowKeypad ||
                          *action == TrayAction::SignOut;
  if (selection.from_page && moves_main) return;
  switch (*action) {
    case TrayAction::ToggleMain:
      return toggle_main(app, main_focus_at_menu_open(app));
    case TrayAction::ShowKeypad:
      show_main(app);
      return emit_word(app, kMenuEvent, "open-keypad");
    case TrayAction::MiniKeypad:
      (void)show_mini_keypad(app);
      return;
    case TrayAction::ToggleMute:
      return emit_word(app, kMenuEvent, "toggle-mute");
    case TrayAction::SignOut:
      show_main(app);
      return emit_word(app, kMenuEvent, "sign-out");
    case TrayAction::Quit:
      return app.exit(0);
  }
}

void toggle_main(ShellHandle& app, std::optional<bool> focused_before) {
  auto main = app.window(kMainLabel);
  if (!main) return;
  // A failed query reads as false, which leads to the show sequence.
  auto visible = main->is_visible();
  if (visible.ok() && *visible) {
    auto focused = focused_before ? platform::Result<bool>(*focused_before) : main->is_focused();
    if (focused.ok() && *focused) {
      (void)main->hide();
      return;
    }
  }
  show_and_focus(*main);
}

void show_main(ShellHandle& app) {
  if (auto main = app.window(kMainLabel)) show_and_focus(*main);
}

std::string unread_tooltip(uint32_t count) {
  if (count == 0) return "Tolvaro";
  return "Tolvaro \u2014 " + std::to_string(count) + " unread";
}

void update_unread(ShellHandle& app, uint32_t count) {
  // Finds the icon by the id that install gave it, so a count that arrives before install has run
  // is dropped.
  auto icon = platform::tray::tray_by_id(app, kTrayId);
  if (!icon) return;
  (void)icon->set_tooltip(unread_tooltip(count));
}

}  // namespace tolvaro

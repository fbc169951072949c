// Copyright Tolvaro. Tray icons on the desktop's indicator host.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/service.h"
#include "platform/base/gobject_ptr.h"
#include "platform/base/result.h"
#include "platform/ipc/call.h"
#include "platform/menu/model.h"
#include "platform/tray/icon_file.h"
#include "platform/tray/indicator.h"
#include "platform/tray/tray_menu.h"

namespace platform::tray {

class TrayIcon;

// A pointer event on the icon, as hosts that report them describe it.
struct IconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  struct Point {
    double x = 0, y = 0;
  };
  struct Rect {
    Point position;
    double width = 0, height = 0;
  };
  std::string id;
  Kind kind = Kind::Click;
  Button button = Button::Left;                // clicks and double clicks
  ButtonState button_state = ButtonState::Up;  // clicks
  Point position;
  Rect rect;  // the icon's rectangle on the screen
};

using IconEventHandler = std::function<void(TrayIcon& icon, const IconEvent& event)>;

struct TrayIconSpec {
  std::string id;
  Image icon;
  std::string tooltip;
  std::optional<std::string> title;           // text beside the icon
  std::shared_ptr<const menu::Submenu> menu;  // its entries in order; its title is unused
  bool icon_is_template = false;
  bool menu_on_left_click = true;
  // Called for the icon's pointer events. The indicator host reports none, so there it is never
  // called; kept for hosts that do.
  IconEventHandler on_icon_event;
  // Added to the application's list of menu listeners, which receives the tray menu's
  // selections like every other menu's.
  app::MenuListener on_menu_event;
  // A page's icon: its menu's selections come from a page's items.
  bool made_by_page = false;
};

// One icon. Main thread only, except the tooltip accessors.
class TrayIcon {
 public:
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return id_; }
  // The indicator host shows no tooltip, so the text is kept as state and also handed to the
  // host as the icon's accessible description, where hosts and assistive tools can read it.
  // From any thread: off the main thread, the description follows through the main loop and
  // always ends up with the latest text.
  Result<void> set_tooltip(std::string text);
  std::string tooltip() const;
  const std::optional<std::string>& title() const { return title_; }
  bool icon_is_template() const { return icon_is_template_; }
  bool menu_on_left_click() const { return menu_on_left_click_; }
  bool visible() const { return visible_; }
  // The PNG file the indicator shows, and the directory it is in.
  const std::string& icon_path() const { return icon_path_; }
  const std::string& icon_dir() const { return icon_dir_; }
  // The application the icon belongs to, when it was made through the tray service.
  const app::AppHandle* app() const { return app_ ? &*app_ : nullptr; }
  // Taken off the tray (Tray::remove): the icon shows nothing and every setter fails.
  bool removed() const { return removed_; }

  // Setters (main thread).
  Result<void> set_icon(const Image& image);
  Result<void> set_menu(std::shared_ptr<const menu::Submenu> menu);
  Result<void> set_title(std::optional<std::string> title);
  Result<void> set_visible(bool visible);
  // The directory of the icon's files: `dir` (which check_icon_dir() must accept), or the
  // tray's private directory when none.
  Result<void> set_icon_dir(std::optional<std::string> dir);
  void set_icon_is_template(bool is_template) { icon_is_template_ = is_template; }
  void set_menu_on_left_click(bool on_left_click) { menu_on_left_click_ = on_left_click; }

  // Whether the window `label` had the focus when this icon's menu last opened, while that menu
  // is open or its choice is being handled; nothing otherwise (and on hosts that show the menu
  // themselves). Opening a menu takes the pointer and the keyboard, so by the time an item is
  // chosen no window of the program holds the focus any more.
  std::optional<bool> focused_when_menu_opened(std::string_view label) const;

  // Hands a pointer event to the icon's handler (for hosts that report them).
  void dispatch(const IconEvent& event);

 private:
  friend class Tray;
  TrayIcon();

 public:
  struct Native;  // the indicator and its menu

 private:
  Result<void> check_alive() const;
  // Makes the indicator once the session bus is there (main thread).
  void realise();
  Result<void> write_icon(const Image& image, const std::string& dir);
  // Writes the picture's PNG bytes into `dir` under the icon's next file name and shows that
  // file in place of the one before. In a directory other than the tray's private one a file
  // that is there already is never replaced: the next name is tried.
  Result<void> place_picture(const std::string& dir, const std::string& png);
  // The file name stem of the next picture: the id's own stem first, then numbered.
  std::string next_stem();

  std::string id_;
  mutable std::mutex tooltip_mutex_;
  std::string tooltip_;
  std::optional<std::string> title_;
  bool icon_is_template_ = false;
  bool menu_on_left_click_ = true;
  bool visible_ = true;
  bool removed_ = false;
  std::string icon_path_;
  std::string icon_dir_;
  std::string default_dir_;   // the tray's private directory
  unsigned icon_serial_ = 0;  // each picture gets a file name of its own, so hosts reload it
  IconEventHandler on_icon_event_;
  std::optional<app::AppHandle> app_;
  // Shared so that a description update posted to the main loop can tell whether it still has
  // an icon to update.
  std::shared_ptr<Native> native_;
};

// The icons of one application, by id, and the indicator library that shows them.
class Tray {
 public:
  using SelectionSink = tray::SelectionSink;

  // `icon_dir_name`: the private directory of the icon files (see private_dir()).
  explicit Tray(std::string icon_dir_name,
                std::vector<std::string> libraries = default_indicator_libraries());
  ~Tray();

  // Builds the icon and its menu and keeps it under its id (main thread). The indicator is made
  // as soon as the session bus connection is there: at once after the first icon, on a later
  // turn of the loop for the first. Without a status-notifier host the icon is simply not seen.
  Result<std::shared_ptr<TrayIcon>> create(const TrayIconSpec& spec, SelectionSink sink,
                                           std::optional<app::AppHandle> app = std::nullopt);
  std::shared_ptr<TrayIcon> by_id(std::string_view id) const;
  // Takes the icon off the tray and forgets it (main thread); false when there is none.
  bool remove(std::string_view id);
  // Removes the picture files of every icon, as the process ends (main thread): the icons'
  // destructors, which would, do not run then.
  void remove_files();

 public:
  struct Bus;

 private:
  Result<const IndicatorApi*> api();
  void connect_bus();

  std::string icon_dir_name_;
  std::vector<std::string> libraries_;
  std::optional<Result<IndicatorApi>> api_;  // loaded on first use
  // The process's shared session-bus connection, asked for once without waiting; the icons wait
  // for it (see create()).
  std::shared_ptr<Bus> bus_;
  mutable std::mutex icons_mutex_;
  std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> icons_;
};

}  // namespace platform::tray

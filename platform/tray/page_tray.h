// Copyright Tolvaro. A tray icon as a page holds it in its resource table.
#pragma once

#include <memory>

#include "platform/menu/page_menu.h"
#include "platform/resources/table.h"
#include "platform/tray/tray.h"

namespace platform::tray {

class TrayService;

// The event a page's icon sends to the page that made it for the pointer events that hosts
// report (the indicator host reports none): {id, rid, kind, button, buttonState, position,
// rect}.
inline constexpr std::string_view kTrayEvent = "tray://event";

class PageTray : public resources::Resource {
 public:
  PageTray(std::shared_ptr<TrayIcon> shown, bool made_by_page, std::weak_ptr<TrayService> owner)
      : icon(std::move(shown)), owned(made_by_page), service(std::move(owner)) {}
  std::string_view kind() const override { return "a tray icon"; }
  // A page's own icon leaves the tray with it; a handle to another icon lets it be.
  void on_close() override;

  std::shared_ptr<TrayIcon> icon;
  const bool owned;
  std::weak_ptr<TrayService> service;
  std::shared_ptr<menu::PageNode> menu;  // the page menu it shows, if any
};

}  // namespace platform::tray

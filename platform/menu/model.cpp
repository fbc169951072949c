// Copyright Tolvaro. Builders of the menu model.
#include "platform/menu/model.h"

#include <atomic>

namespace platform::menu {
namespace {

// Ids the toolkit gives to submenus, menu bars and predefined entries. They carry a prefix that
// an own item's id cannot collide with by accident, and a process-wide counter.
std::string generated_id(std::string_view kind) {
  // One counter serves all kinds, so numbers are not repeated between them: if the first call is
  // for "submenu" and the second for "bar", they give "__menu-submenu-1" and "__menu-bar-2". It is
  // atomic so that builders on different threads get different ids.
  static std::atomic<unsigned long> next{1};
  return "__menu-" + std::string(kind) + "-" + std::to_string(next.fetch_add(1));
}

}  // namespace

Result<std::shared_ptr<const Item>> make_item(std::string id, std::string label,
                                              std::optional<std::string> accelerator,
                                              bool enabled) {
  // The id is what a selection reports, so it may not be empty. Duplicate ids and the accelerator
  // text are not checked here.
  if (id.empty()) return make_error("a menu item needs a non-empty id");
  auto item = std::make_shared<Item>();
  item->id = std::move(id);
  item->label = std::move(label);
  item->accelerator = std::move(accelerator);
  item->enabled = enabled;
  return std::shared_ptr<const Item>(std::move(item));
}

Result<std::shared_ptr<const PredefinedItem>> make_predefined(Predefined kind) {
  auto item = std::make_shared<PredefinedItem>(PredefinedItem{kind, generated_id("predefined")});
  return std::shared_ptr<const PredefinedItem>(std::move(item));
}

SubmenuBuilder::SubmenuBuilder(std::string title) : title_(std::move(title)) {}

SubmenuBuilder& SubmenuBuilder::append(Entry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

SubmenuBuilder& SubmenuBuilder::separator() {
  auto sep = make_predefined(Predefined::Separator);
  if (sep) {
    entries_.emplace_back(std::move(sep).value());
  } else {
    // The chained return type has no room for an error, so a failure is counted and build()
    // reports it. The count is never reset, so later builds of this builder fail too.
    ++failed_separators_;
  }
  return *this;
}

Result<std::shared_ptr<const Submenu>> SubmenuBuilder::build() {
  if (failed_separators_ > 0) return make_error("a separator could not be made");
  auto submenu = std::make_shared<Submenu>();
  submenu->id = generated_id("submenu");
  // Title and entries are copied, not moved, so the builder can go on being used; each build gets
  // a new id. `enabled` keeps its default of true.
  submenu->title = title_;
  submenu->entries = entries_;
  return std::shared_ptr<const Submenu>(std::move(submenu));
}

MenuBarBuilder& MenuBarBuilder::append(std::shared_ptr<const Submenu> submenu) {
  submenus_.push_back(std::move(submenu));
  return *this;
}

Result<MenuBar> MenuBarBuilder::build() {
  for (const auto& submenu : submenus_) {
    // append() takes a null reference silently; it comes to light only here, and then no bar is
    // made.
    if (!submenu) return make_error("a menu bar cannot hold an empty submenu reference");
  }
  return MenuBar{generated_id("bar"), submenus_};
}

}  // namespace platform::menu

// Copyright Tolvaro. A menu model: what the program asks for, realised later by the menu toolkit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/image/image.h"

namespace platform::menu {

// Predefined entries: the toolkit supplies their label, chord and behaviour.
enum class Predefined {
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
  Separator
};

// Told when the user chooses an item, before the selection goes to the menu listeners; for
// check items with the state the choice left (the toolkit flips it).
class ItemHook {
 public:
  virtual ~ItemHook() = default;
  virtual void activated(bool checked) const = 0;
};

struct Item {
  enum class Kind { Plain, Check, Icon };
  std::string id;
  std::string label;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Shift+K"; unparsable text means none
  bool enabled = true;
  Kind kind = Kind::Plain;
  bool checked = false;                      // check items
  std::shared_ptr<const image::Image> icon;  // icon items; none shows no picture
  std::shared_ptr<const ItemHook> hook;      // none for the program's own menus
};

struct PredefinedItem {
  Predefined kind;
  std::string id;                   // given by the toolkit
  std::optional<std::string> text;  // a label in place of the toolkit's, for kinds with an entry
};

struct Submenu;
using Entry = std::variant<std::shared_ptr<const Item>, std::shared_ptr<const PredefinedItem>,
                           std::shared_ptr<const Submenu>>;

struct Submenu {
  std::string id;  // given by the toolkit
  std::string title;
  bool enabled = true;
  std::vector<Entry> entries;
};

struct MenuBar {
  std::string id;
  std::vector<std::shared_ptr<const Submenu>> submenus;
};

// The chosen item's id, as delivered to menu-event listeners, and whether a page made the item
// (a menu or a tray icon's menu of a page's) rather than the program.
struct Selection {
  std::string id;
  bool from_page = false;
};

// Builders. Each may fail (an item id that is empty, say); the error text is the toolkit's.
Result<std::shared_ptr<const Item>> make_item(std::string id, std::string label,
                                              std::optional<std::string> accelerator,
                                              bool enabled = true);
Result<std::shared_ptr<const PredefinedItem>> make_predefined(Predefined kind);

class SubmenuBuilder {
 public:
  explicit SubmenuBuilder(std::string title);
  SubmenuBuilder& append(Entry entry);
  SubmenuBuilder& separator();
  Result<std::shared_ptr<const Submenu>> build();

 private:
  std::string title_;
  std::vector<Entry> entries_;
  int failed_separators_ = 0;
};

class MenuBarBuilder {
 public:
  MenuBarBuilder& append(std::shared_ptr<const Submenu> submenu);
  Result<MenuBar> build();

 private:
  std::vector<std::shared_ptr<const Submenu>> submenus_;
};

// Parses an accelerator text ("CmdOrCtrl+Shift+K", "CmdOrCtrl+=") into a GDK key and modifier
// mask; nothing when the text does not parse.
struct Accelerator {
  unsigned key = 0;        // GDK keyval
  unsigned modifiers = 0;  // GdkModifierType bits
};
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace platform::menu

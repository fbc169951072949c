// Copyright Tolvaro. Menus, submenus and items that a page makes, held in its resource table.
//
// A page's menu objects change after they are made (texts, states, entries), so they are kept
// here as a tree of nodes and turned into the toolkit's menu model each time a menu bar, a tray
// menu or a context menu shows them. Every change tells the application's registry, which tells
// whoever shows page menus, once per turn of the main loop. All of it runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/handle.h"
#include "platform/image/image.h"
#include "platform/menu/model.h"
#include "platform/resources/table.h"

namespace platform::menu {

// The event a page's item sends to the page that made it when the user chooses it, with
// {"id": <item id>, "rid": <its resource id, or null once closed>, "checked": <check items>}.
inline constexpr std::string_view kSelectedEvent = "menu://selected";
// Entries nested deeper than this are not shown.
inline constexpr int kMaxDepth = 32;
// Entries a menu or submenu holds, at most.
inline constexpr size_t kMaxEntries = 1000;
// Entries shown of one menu, counted through all its submenus in menu order: those after them
// are not shown. An entry may stand in several submenus, so without a bound a few submenus that
// each hold the next one twice would stand for more entries than there is memory for.
inline constexpr size_t kMaxShown = 2000;

// Who shows page menus: told once per turn of the loop after any page menu changed.
class Registry {
 public:
  void add_listener(std::function<void()> listener);
  // Any node changed (main thread); the listeners run on a later turn of the loop, once.
  void changed();

 private:
  std::vector<std::function<void()>> listeners_;
  bool pending_ = false;
};
std::shared_ptr<Registry> registry(const app::AppHandle& app);

class PageNode : public resources::Resource, public std::enable_shared_from_this<PageNode> {
 public:
  enum class Kind { Menu, Submenu, Item, Check, Icon, Predefined };

  PageNode(Kind kind, std::string id, app::AppHandle app, std::string owner);
  // Lets go of the entries without recursion: a page can nest submenus as deep as it likes.
  ~PageNode() override;
  std::string_view kind() const override;
  Kind node_kind() const { return kind_; }
  // "menu", "submenu", "item", "check", "icon", "predefined".
  std::string_view kind_word() const;
  const std::string& id() const { return id_; }
  const std::string& owner() const { return owner_; }

  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
  bool checked = false;
  std::shared_ptr<const image::Image> icon;
  Predefined predefined = Predefined::Separator;
  std::vector<std::shared_ptr<PageNode>> children;  // menus and submenus

  // Tells the registry that this node changed.
  void touch() const;
  // True when `node` is this node or lies inside it.
  bool contains(const PageNode* node) const;
  // The first entry inside this node with the id, depth first in menu order and down to
  // kMaxDepth; null when there is none.
  std::shared_ptr<PageNode> find(std::string_view id) const;

  // The node's entries as the toolkit's model (menus and submenus), kMaxShown at most.
  std::vector<Entry> snapshot() const;

 private:
  // The entry, with as many of its own entries as `left` still allows (it counts them down).
  Entry entry(int depth, size_t& left) const;
  std::shared_ptr<const ItemHook> hook() const;

  Kind kind_;
  std::string id_;
  app::AppHandle app_;
  std::string owner_;      // the web view that made it
  uint64_t document_ = 0;  // and that web view's document then
};

}  // namespace platform::menu

// Copyright Tolvaro. A page's menu objects.
#define G_LOG_DOMAIN "platform-menu"

#include "platform/menu/page_menu.h"

#include <glib.h>

#include <unordered_map>
#include <unordered_set>

#include "platform/base/json.h"
#include "platform/loop/main_queue.h"

namespace platform::menu {

void Registry::add_listener(std::function<void()> listener) {
  listeners_.push_back(std::move(listener));
}

void Registry::changed() {
  if (pending_) return;
  pending_ = true;
  // The menus are rebuilt on a later turn: never inside the toolkit's own handler of the item
  // that changed them, and once for a burst of changes.
  loop::post_to_main([this] {
    pending_ = false;
    for (const auto& listener : listeners_) listener();
  });
}

std::shared_ptr<Registry> registry(const app::AppHandle& app) {
  if (auto found = app.get<Registry>()) return found;
  (void)app.state().manage<Registry>(std::make_shared<Registry>());
  return app.get<Registry>();
}

namespace {

// The hook of a page's item: keeps the node's check state with the toolkit's, and tells the
// page that made the item, while that page is still the one shown.
class PageItemHook : public ItemHook {
 public:
  PageItemHook(std::weak_ptr<PageNode> node, app::AppHandle app, std::string owner,
               uint64_t document)
      : node_(std::move(node)),
        app_(std::move(app)),
        owner_(std::move(owner)),
        document_(document) {}

  void activated(bool checked) const override {
    auto node = node_.lock();
    if (!node) return;
    nlohmann::json payload = {{"id", node->id()}, {"rid", nullptr}};
    if (node->node_kind() == PageNode::Kind::Check) {
      node->checked = checked;
      payload["checked"] = checked;
      node->touch();
    }
    auto table = resources::table(app_);
    if (table->document(owner_) != document_) return;  // its page has gone
    if (auto rid = table->id_of(owner_, node.get())) payload["rid"] = rid;
    (void)app_.events().emit_to(owner_, kSelectedEvent, json::write_compact(payload));
  }

 private:
  std::weak_ptr<PageNode> node_;
  app::AppHandle app_;
  std::string owner_;
  uint64_t document_;
};

}  // namespace

PageNode::PageNode(Kind kind, std::string id, app::AppHandle app, std::string owner)
    : kind_(kind), id_(std::move(id)), app_(std::move(app)), owner_(std::move(owner)) {
  document_ = resources::table(app_)->document(owner_);
}

PageNode::~PageNode() {
  // Each entry whose last owner this is hands its own entries over before it goes, so the tree
  // is taken apart one level at a time on this frame instead of one frame per level, which a
  // chain of a few hundred thousand submenus would need more stack for than there is.
  std::vector<std::shared_ptr<PageNode>> pending = std::move(children);
  while (!pending.empty()) {
    std::shared_ptr<PageNode> node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() == 1) {
      for (auto& child : node->children) pending.push_back(std::move(child));
      node->children.clear();
    }
  }
}

std::string_view PageNode::kind() const {
  switch (kind_) {
    case Kind::Menu:
      return "a menu";
    case Kind::Submenu:
      return "a submenu";
    case Kind::Item:
      return "a menu item";
    case Kind::Check:
      return "a check menu item";
    case Kind::Icon:
      return "an icon menu item";
    case Kind::Predefined:
      return "a predefined menu item";
  }
  return "a menu object";
}

std::string_view PageNode::kind_word() const {
  static constexpr std::string_view kWords[] = {"menu",  "submenu", "item",
                                                "check", "icon",    "predefined"};
  return kWords[static_cast<int>(kind_)];
}

void PageNode::touch() const {
  registry(app_)->changed();
}

bool PageNode::contains(const PageNode* node) const {
  // Depth first without recursion: a page can nest submenus as deep as it likes. Each node is
  // looked into once, however many submenus hold it.
  std::vector<const PageNode*> todo = {this};
  std::unordered_set<const PageNode*> seen = {this};
  while (!todo.empty()) {
    const PageNode* next = todo.back();
    todo.pop_back();
    if (next == node) return true;
    for (const auto& child : next->children) {
      if (seen.insert(child.get()).second) todo.push_back(child.get());
    }
  }
  return false;
}

std::shared_ptr<PageNode> PageNode::find(std::string_view id) const {
  // An entry that stands in several submenus is looked into once, unless it is met again nearer
  // the top (where more of what it holds is within kMaxDepth): a few submenus that each hold the
  // next one twice would otherwise stand for more entries than could ever be gone through.
  std::vector<std::pair<const PageNode*, int>> todo;
  for (auto it = children.rbegin(); it != children.rend(); ++it) todo.emplace_back(it->get(), 1);
  std::unordered_map<const PageNode*, int> looked_into;  // at the least depth so far
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    auto [seen, first] = looked_into.emplace(node, depth);
    if (!first && seen->second <= depth) continue;
    seen->second = depth;
    if (node->id() == id) return std::const_pointer_cast<PageNode>(node->shared_from_this());
    if (depth >= kMaxDepth) continue;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      todo.emplace_back(it->get(), depth + 1);
    }
  }
  return nullptr;
}

std::shared_ptr<const ItemHook> PageNode::hook() const {
  auto self = std::const_pointer_cast<PageNode>(shared_from_this());
  return std::make_shared<PageItemHook>(self, app_, owner_, document_);
}

std::vector<Entry> PageNode::snapshot() const {
  std::vector<Entry> entries;
  size_t left = kMaxShown;
  for (const auto& child : children) {
    if (left == 0) break;
    --left;
    entries.push_back(child->entry(1, left));
  }
  return entries;
}

Entry PageNode::entry(int depth, size_t& left) const {
  switch (kind_) {
    case Kind::Menu:
    case Kind::Submenu: {
      auto submenu = std::make_shared<Submenu>();
      submenu->id = id_;
      submenu->title = text;
      submenu->enabled = enabled;
      for (const auto& child : children) {
        if (depth >= kMaxDepth || left == 0) break;
        --left;
        submenu->entries.push_back(child->entry(depth + 1, left));
      }
      return std::shared_ptr<const Submenu>(std::move(submenu));
    }
    case Kind::Predefined: {
      auto item = std::make_shared<PredefinedItem>(PredefinedItem{predefined, id_, std::nullopt});
      if (!text.empty()) item->text = text;
      return std::shared_ptr<const PredefinedItem>(std::move(item));
    }
    default:
      break;
  }
  auto item = std::make_shared<Item>();
  item->id = id_;
  item->label = text;
  item->accelerator = accelerator;
  item->enabled = enabled;
  item->kind = kind_ == Kind::Check  ? Item::Kind::Check
               : kind_ == Kind::Icon ? Item::Kind::Icon
                                     : Item::Kind::Plain;
  item->checked = checked;
  item->icon = icon;
  item->hook = hook();
  return std::shared_ptr<const Item>(std::move(item));
}

}  // namespace platform::menu

// Copyright Tolvaro. The page commands of menus.
#define G_LOG_DOMAIN "platform-menu"

#include "platform/menu/commands.h"

#include <array>
#include <atomic>
#include <initializer_list>

#include "platform/image/commands.h"
#include "platform/loop/main_queue.h"
#include "platform/resources/commands.h"
#include "platform/resources/readers.h"

namespace platform::menu {
namespace {

using Kind = PageNode::Kind;
using Node = std::shared_ptr<PageNode>;
using resources::answer;
using Json = nlohmann::json;

// Turns a page's menu commands into reads and changes of a tree of PageNode objects.
// handle_command looks the command up in kRoutes and passes the handler this pair of references,
// which holds only for the duration of that call. A handler first resolves rids through the
// resource table under the calling web view's label, then reads its other arguments, and only then
// changes a node or calls the MenuHost. Failures travel back as Result errors, and handle_command
// gives the answer in one place. Nodes are shared, so one that a menu holds outlives its rid.
struct Ctx {
  const ipc::Call& call;
  MenuHost& host;
};

// ---- Reading ------------------------------------------------------------------------------------

struct KindName {
  // The word the page sends for the kind. generated_id also puts it into the ids it makes.
  std::string_view word;
  Kind kind;
};
// generated_id indexes this table by the enum's numeric value, so the rows must stand in the order
// of PageNode::Kind. A new kind also needs its word in the error text of read_kind, which is
// written out by hand.
constexpr std::array<KindName, 6> kKinds = {{
    {"menu", Kind::Menu},
    {"submenu", Kind::Submenu},
    {"item", Kind::Item},
    {"check", Kind::Check},
    {"icon", Kind::Icon},
    {"predefined", Kind::Predefined},
}};

struct PredefinedName {
  std::string_view word;
  Predefined kind;
};
// Searched by word only, so the order of the rows is free. The list in read_predefined's error
// text repeats these words and has to be kept in step.
constexpr std::array<PredefinedName, 11> kPredefined = {{
    {"separator", Predefined::Separator},
    {"copy", Predefined::Copy},
    {"cut", Predefined::Cut},
    {"paste", Predefined::Paste},
    {"selectAll", Predefined::SelectAll},
    {"undo", Predefined::Undo},
    {"redo", Predefined::Redo},
    {"minimize", Predefined::Minimize},
    {"maximize", Predefined::Maximize},
    {"fullscreen", Predefined::Fullscreen},
    {"closeWindow", Predefined::CloseWindow},
}};

// Words match exactly, case included: "submenu" is found, "Submenu" gives the error that lists the
// kinds.
Result<Kind> read_kind(const ipc::Call& call) {
  auto word = args::read_string(call.command, "kind", call.payload);
  if (!word) return word.error();
  for (const auto& k : kKinds) {
    if (k.word == *word) return k.kind;
  }
  return make_error("unknown menu object kind `" + *word +
                    "`; the kinds are menu, submenu, item, check, icon and predefined");
}

// The argument is called `item` here, the same key under which `remove` expects a rid.
Result<Predefined> read_predefined(const ipc::Call& call) {
  auto word = args::read_string(call.command, "item", call.payload);
  if (!word) return word.error();
  for (const auto& p : kPredefined) {
    if (p.word == *word) return p.kind;
  }
  return make_error("unknown predefined menu item `" + *word +
                    "`; the items are separator, copy, cut, paste, selectAll, undo, redo, "
                    "minimize, maximize, fullscreen and closeWindow");
}

// The node's rid as the calling web view knows it, for error messages. Unlike describe, it never
// registers the node, so a node without a rid there prints as 0.
std::string rid_text(const ipc::Call& call, const PageNode& node) {
  return std::to_string(resources::table(call.app)->id_of(call.webview_label, &node));
}

// The node must be of one of `kinds`; `wanted` names them for the error.
Result<void> require(const ipc::Call& call, const PageNode& node, std::initializer_list<Kind> kinds,
                     std::string_view wanted) {
  // One match is enough. The loop falls through to the error only when no kind in the list fits.
  for (Kind k : kinds) {
    if (node.node_kind() == k) return {};
  }
  return make_error("`" + call.command + "` takes " + std::string(wanted) + "; resource " +
                    rid_text(call, node) + " is " + std::string(node.kind()));
}

// The kinds whose `children` the commands read and change.
constexpr std::initializer_list<Kind> kContainers = {Kind::Menu, Kind::Submenu};
// Everything but a menu carries a text. The enabled commands use a narrower list of their own,
// without predefined entries.
constexpr std::initializer_list<Kind> kTexts = {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon,
                                                Kind::Predefined};
// The kinds that take an accelerator: submenus and predefined entries are left out.
constexpr std::initializer_list<Kind> kItems = {Kind::Item, Kind::Check, Kind::Icon};

// Resolves a rid and checks the node's kind in one step, so a handler that gets a node back can
// use the fields of that kind without checking again.
Result<Node> node_of(const ipc::Call& call, std::string_view key, std::initializer_list<Kind> kinds,
                     std::string_view wanted) {
  auto node = read_node(call, key);
  if (!node) return node.error();
  if (auto ok = require(call, **node, kinds, wanted); !ok) return ok.error();
  return node;
}

// The entries `key` names: an array of rids of submenus and items of the calling web view.
Result<std::vector<Node>> read_entries(const ipc::Call& call, std::string_view key) {
  auto value = args::read_value(call.command, key, call.payload);
  if (!value) return value.error();
  if (!value->is_array()) {
    return args::wrap_arg_error(call.command, key, args::invalid_type(*value, "a sequence"));
  }
  auto table = resources::table(call.app);
  std::vector<Node> out;
  for (const auto& element : *value) {
    // The element must be known to fit a u32 before get<uint32_t> below, which would convert a
    // number such as -1 or 1.5 without complaint.
    if (auto reason = resources::u32_reason(element)) {
      return args::wrap_arg_error(call.command, key, *reason);
    }
    auto node = table->get<PageNode>(call.webview_label, element.get<uint32_t>(), "a menu entry");
    if (!node) return node.error();
    // The lookup accepts any PageNode, so a top-level menu has to be turned away here. The first
    // bad element ends the read, and the caller gets no partial list.
    if ((*node)->node_kind() == Kind::Menu) {
      return make_error("resource " + std::to_string(element.get<uint32_t>()) +
                        " is a menu; a menu holds submenus and items, not other menus");
    }
    out.push_back(std::move(*node));
  }
  return out;
}

// Parses the accelerator only to reject bad text early. The text itself is returned and stored,
// and the GTK side parses it again when it builds the widget. No accelerator in the call is a
// valid result, not an error.
Result<std::optional<std::string>> read_accelerator(const ipc::Call& call) {
  auto text = resources::read_optional_string(call, "accelerator");
  if (!text) return text.error();
  if (*text && !parse_accelerator(**text)) {
    return make_error("`" + **text + "` is not an accelerator this desktop knows (write it as " +
                      "modifiers and one key joined by \"+\", like \"CmdOrCtrl+Shift+K\")");
  }
  return text;
}

// A menu or submenu that holds `have` entries may take `more`.
Result<void> room_for(size_t have, size_t more) {
  // The limit itself is allowed: with kMaxEntries - 1 entries held, one more fits and two do not.
  if (have + more <= kMaxEntries) return {};
  return make_error("a menu or submenu holds at most " + std::to_string(kMaxEntries) +
                    " entries; it would hold " + std::to_string(have + more));
}

// ---- Answers ------------------------------------------------------------------------------------

// {rid, id, kind} of a node as the calling web view holds it. A node that the page closed while
// a menu still holds it gets a new id.
Json describe(const ipc::Call& call, const Node& node) {
  auto table = resources::table(call.app);
  // id_of gives 0 for a node without a rid in this web view, which is the case for every node just
  // made by on_new or on_create_default. For those, this is the step that registers them.
  auto rid = table->id_of(call.webview_label, node.get());
  if (rid == 0) rid = table->add(call.webview_label, node);
  return Json{{"rid", rid}, {"id", node->id()}, {"kind", std::string(node->kind_word())}};
}

// Shared body of append, prepend and insert; no `at` means the end. Every check runs before the
// first change, so a call that fails leaves the menu as it was, and a call that succeeds adds all
// its entries together in the order given.
Result<Json> insert(const Ctx& c, std::optional<size_t> at) {
  auto parent = node_of(c.call, "rid", kContainers, "a menu or a submenu");
  if (!parent) return parent.error();
  auto entries = read_entries(c.call, "items");
  if (!entries) return entries.error();
  auto& children = (*parent)->children;
  if (auto room = room_for(children.size(), entries->size()); !room) return room.error();
  size_t position = at.value_or(children.size());
  // A position equal to the size is valid and appends: with 3 entries, 3 adds at the end and 4 is
  // an error.
  if (position > children.size()) {
    return make_error("position " + std::to_string(position) + " is past the end of the menu (" +
                      std::to_string(children.size()) + " entries)");
  }
  // Keeps the tree free of cycles. If submenu A holds B, putting A into B would make any walk down
  // the children endless, and the shared pointers would keep both nodes alive for good.
  for (const auto& entry : *entries) {
    if (entry->contains(parent->get())) {
      return make_error("a submenu cannot hold itself, or a menu that holds it");
    }
  }
  // The entries are copied in as shared pointers, so the menu keeps them alive even after the page
  // closes their rids.
  children.insert(children.begin() + std::ptrdiff_t(position), entries->begin(), entries->end());
  (*parent)->touch();
  return Json(nullptr);
}

// ---- The commands ------------------------------------------------------------------------------

std::string generated_id(Kind kind) {
  // One counter serves all kinds, so the number alone already tells two generated ids apart. If
  // the first two nodes made are a menu and a check item, they become "page-menu-1" and
  // "page-check-2".
  static std::atomic<unsigned long> next{1};
  return "page-" + std::string(kKinds[static_cast<int>(kind)].word) + "-" +
         std::to_string(next.fetch_add(1));
}

// Reads the optional properties for any kind, with defaults of empty text, enabled, unchecked, no
// accelerator and no icon. It may stop halfway with some fields set. That does no harm in on_new,
// where the node has no rid yet and is dropped on error.
Result<void> fill(const ipc::Call& call, PageNode& node) {
  auto text = resources::read_optional_string(call, "text");
  if (!text) return text.error();
  node.text = text->value_or("");
  auto enabled = resources::read_optional_bool(call, "enabled");
  if (!enabled) return enabled.error();
  node.enabled = enabled->value_or(true);
  auto accelerator = read_accelerator(call);
  if (!accelerator) return accelerator.error();
  node.accelerator = *accelerator;
  auto checked = resources::read_optional_bool(call, "checked");
  if (!checked) return checked.error();
  node.checked = checked->value_or(false);
  auto icon = image::read_optional_image(call, "icon");
  if (!icon) return icon.error();
  node.icon = *icon;
  // `item` is required for a predefined entry and not looked at for other kinds.
  if (node.node_kind() == Kind::Predefined) {
    auto predefined = read_predefined(call);
    if (!predefined) return predefined.error();
    node.predefined = *predefined;
  }
  return {};
}

// Builds the node completely and registers it last, through describe, so a failed call leaves no
// rid behind.
Result<Json> on_new(const Ctx& c) {
  auto kind = read_kind(c.call);
  if (!kind) return kind.error();
  auto id = resources::read_optional_string(c.call, "id");
  if (!id) return id.error();
  // A missing id is replaced by a generated one, but an empty id that the page gave is refused.
  if (*id && (*id)->empty()) return make_error("a menu entry's id cannot be empty");
  // The argument of value_or is evaluated even when the page gave an id, so such a call uses up a
  // number too and generated ids can have gaps.
  auto node = std::make_shared<PageNode>(*kind, id->value_or(generated_id(*kind)), c.call.app,
                                         c.call.webview_label);
  if (auto filled = fill(c.call, *node); !filled) return filled.error();
  if (*kind == Kind::Menu || *kind == Kind::Submenu) {
    // `items` may be left out here, while append and insert need it, so its presence is tested
    // before read_entries. No cycle check is needed: nothing can hold a node that has only just
    // been made.
    auto member = resources::optional_member(c.call, "items");
    if (!member) return member.error();
    if (*member) {
      auto entries = read_entries(c.call, "items");
      if (!entries) return entries.error();
      if (auto room = room_for(0, entries->size()); !room) return room.error();
      node->children = std::move(*entries);
    }
  }
  return describe(c.call, node);
}

// The platform's default menu: the edit and window entries every window knows.
Result<Json> on_create_default(const Ctx& c) {
  // Each node gets a generated id and belongs to the calling web view, like one made by on_new
  // without an id.
  const auto make = [&](Kind kind, std::string text) {
    auto node =
        std::make_shared<PageNode>(kind, generated_id(kind), c.call.app, c.call.webview_label);
    node->text = std::move(text);
    return node;
  };
  const auto predefined = [&](Predefined p) {
    auto node = make(Kind::Predefined, "");
    node->predefined = p;
    return node;
  };
  auto edit = make(Kind::Submenu, "Edit");
  for (Predefined p :
       {Predefined::Undo, Predefined::Redo, Predefined::Separator, Predefined::Cut,
        Predefined::Copy, Predefined::Paste, Predefined::Separator, Predefined::SelectAll}) {
    edit->children.push_back(predefined(p));
  }
  auto window = make(Kind::Submenu, "Window");
  for (Predefined p : {Predefined::Minimize, Predefined::Maximize, Predefined::Separator,
                       Predefined::CloseWindow}) {
    window->children.push_back(predefined(p));
  }
  auto menu = make(Kind::Menu, "");
  menu->children = {edit, window};
  return describe(c.call, menu);
}

// Compares nodes by identity, not by id text, and looks only at the direct children. If the same
// node stands in the menu twice, the first one goes and the other stays.
Result<Json> on_remove(const Ctx& c) {
  auto parent = node_of(c.call, "rid", kContainers, "a menu or a submenu");
  if (!parent) return parent.error();
  auto item = read_node(c.call, "item");
  if (!item) return item.error();
  auto& children = (*parent)->children;
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (*it == *item) {
      children.erase(it);
      (*parent)->touch();
      return Json(nullptr);
    }
  }
  return make_error("resource " + rid_text(c.call, **item) + " is not an entry of resource " +
                    rid_text(c.call, **parent));
}

// A position past the end answers null and changes nothing, unlike `insert`, where it is an error.
Result<Json> on_remove_at(const Ctx& c) {
  auto parent = node_of(c.call, "rid", kContainers, "a menu or a submenu");
  if (!parent) return parent.error();
  auto position = args::read_u32(c.call.command, "position", c.call.payload);
  if (!position) return position.error();
  auto& children = (*parent)->children;
  if (*position >= children.size()) return Json(nullptr);
  // This copy keeps the node alive after the erase, so that describe can still read it and give it
  // a rid if it has none.
  Node removed = children[*position];
  children.erase(children.begin() + *position);
  (*parent)->touch();
  return describe(c.call, removed);
}

// Answers in menu order. Describing a child can register it, so this read may add rids to the web
// view's table.
Result<Json> on_items(const Ctx& c) {
  auto parent = node_of(c.call, "rid", kContainers, "a menu or a submenu");
  if (!parent) return parent.error();
  Json out = Json::array();
  for (const auto& child : (*parent)->children) out.push_back(describe(c.call, child));
  return out;
}

// An id that is not found answers null, not an error.
Result<Json> on_get(const Ctx& c) {
  auto parent = node_of(c.call, "rid", kContainers, "a menu or a submenu");
  if (!parent) return parent.error();
  auto id = args::read_string(c.call.command, "id", c.call.payload);
  if (!id) return id.error();
  auto found = (*parent)->find(*id);
  return found ? describe(c.call, found) : Json(nullptr);
}

// No `at` gives an empty optional, which the host takes as the pointer's place. {x: 10, y: 20}
// gives a logical position (10, 20); {x: 10} alone is an error.
Result<std::optional<Position>> read_position(const ipc::Call& call) {
  auto member = resources::optional_member(call, "at");
  if (!member) return member.error();
  if (!*member) return std::optional<Position>();
  const Json& at = **member;
  // Gives no value for a missing member or one that is not a number, so both end in the same error
  // below.
  const auto number = [&](const char* key) -> std::optional<double> {
    auto it = at.find(key);
    if (it == at.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  auto x = at.is_object() ? number("x") : std::nullopt;
  auto y = at.is_object() ? number("y") : std::nullopt;
  // contains comes first because `at` is const, and [] on a const object needs the key to exist. A
  // unit that is not a string equals neither word and is refused below.
  auto unit = at.is_object() && at.contains("unit") ? at["unit"] : Json("logical");
  if (!x || !y || !(unit == "logical" || unit == "physical")) {
    return args::wrap_arg_error(call.command, "at",
                                args::invalid_value(at,
                                                    "{x, y, unit} with numbers x and y and "
                                                    "unit \"logical\" or \"physical\""));
  }
  return std::optional<Position>(Position{*x, *y, unit == "physical"});
}

// The window to act on: the one named by `label`, or else the window the call came from.
Result<std::string> read_label(const ipc::Call& call) {
  auto label = resources::read_optional_string(call, "label");
  if (!label) return label.error();
  return label->value_or(call.window_label);
}

// All arguments are read before the host is called, so a bad `at` or `label` shows nothing.
Result<Json> on_popup(const Ctx& c) {
  auto menu = node_of(c.call, "rid", kContainers, "a menu or a submenu");
  if (!menu) return menu.error();
  auto at = read_position(c.call);
  if (!at) return at.error();
  auto label = read_label(c.call);
  if (!label) return label.error();
  if (auto shown = c.host.popup(*label, *menu, *at); !shown) return shown.error();
  return Json(nullptr);
}

// Takes only a top-level menu, whereas popup also takes a submenu. The host receives a shared
// pointer, so the menu does not depend on the page keeping its rid.
Result<Json> on_set_as_app_menu(const Ctx& c) {
  auto menu = node_of(c.call, "rid", {Kind::Menu}, "a menu");
  if (!menu) return menu.error();
  if (auto set = c.host.set_app_menu(*menu); !set) return set.error();
  return Json(nullptr);
}

Result<Json> on_set_as_window_menu(const Ctx& c) {
  auto menu = node_of(c.call, "rid", {Kind::Menu}, "a menu");
  if (!menu) return menu.error();
  auto label = read_label(c.call);
  if (!label) return label.error();
  if (auto set = c.host.set_window_menu(*label, *menu); !set) return set.error();
  return Json(nullptr);
}

// Another desktop's application menus: checked like the others, and nothing happens.
Result<Json> on_other_desktop(const Ctx& c) {
  auto menu = node_of(c.call, "rid", kContainers, "a menu or a submenu");
  if (!menu) return menu.error();
  return Json(nullptr);
}

// ---- Getters and setters
// -------------------------------------------------------------------------

Result<Json> on_text(const Ctx& c) {
  auto node = node_of(c.call, "rid", kTexts, "a submenu or a menu item");
  if (!node) return node.error();
  return Json((*node)->text);
}

// The new text is read before the node is changed, and touch() comes after the change. The other
// setters keep the same order.
Result<Json> on_set_text(const Ctx& c) {
  auto node = node_of(c.call, "rid", kTexts, "a submenu or a menu item");
  if (!node) return node.error();
  auto text = args::read_string(c.call.command, "text", c.call.payload);
  if (!text) return text.error();
  (*node)->text = std::move(*text);
  (*node)->touch();
  return Json(nullptr);
}

Result<Json> on_is_enabled(const Ctx& c) {
  auto node = node_of(c.call, "rid", {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon},
                      "a submenu or a menu item");
  if (!node) return node.error();
  return Json((*node)->enabled);
}

Result<Json> on_set_enabled(const Ctx& c) {
  auto node = node_of(c.call, "rid", {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon},
                      "a submenu or a menu item");
  if (!node) return node.error();
  auto enabled = args::read_bool(c.call.command, "enabled", c.call.payload);
  if (!enabled) return enabled.error();
  (*node)->enabled = *enabled;
  (*node)->touch();
  return Json(nullptr);
}

// A call without an accelerator is valid and clears the one the item had.
Result<Json> on_set_accelerator(const Ctx& c) {
  auto node = node_of(c.call, "rid", kItems, "a menu item");
  if (!node) return node.error();
  auto accelerator = read_accelerator(c.call);
  if (!accelerator) return accelerator.error();
  (*node)->accelerator = *accelerator;
  (*node)->touch();
  return Json(nullptr);
}

Result<Json> on_is_checked(const Ctx& c) {
  auto node = node_of(c.call, "rid", {Kind::Check}, "a check menu item");
  if (!node) return node.error();
  return Json((*node)->checked);
}

Result<Json> on_set_checked(const Ctx& c) {
  auto node = node_of(c.call, "rid", {Kind::Check}, "a check menu item");
  if (!node) return node.error();
  auto checked = args::read_bool(c.call.command, "checked", c.call.payload);
  if (!checked) return checked.error();
  (*node)->checked = *checked;
  (*node)->touch();
  return Json(nullptr);
}

// A call without an icon clears the picture. Only nodes of the icon kind are accepted, although
// fill reads an icon for any kind.
Result<Json> on_set_icon(const Ctx& c) {
  auto node = node_of(c.call, "rid", {Kind::Icon}, "an icon menu item");
  if (!node) return node.error();
  auto icon = image::read_optional_image(c.call, "icon");
  if (!icon) return icon.error();
  (*node)->icon = *icon;
  (*node)->touch();
  return Json(nullptr);
}

using Handler = Result<Json> (*)(const Ctx&);
// The array size must equal the number of rows: with a smaller one the code does not compile, and
// a larger one leaves rows with an empty name and a null handler.
constexpr std::array<std::pair<std::string_view, Handler>, 22> kRoutes = {{
    {"new", on_new},
    {"append", [](const Ctx& c) { return insert(c, std::nullopt); }},
    {"prepend", [](const Ctx& c) { return insert(c, size_t{0}); }},
    {"insert",
     [](const Ctx& c) -> Result<Json> {
       // A u32 is read, so a negative position fails here. insert then checks the upper bound
       // against the menu's size.
       auto position = args::read_u32(c.call.command, "position", c.call.payload);
       if (!position) return position.error();
       return insert(c, size_t{*position});
     }},
    {"remove", on_remove},
    {"remove_at", on_remove_at},
    {"items", on_items},
    {"get", on_get},
    {"popup", on_popup},
    {"create_default", on_create_default},
    {"set_as_app_menu", on_set_as_app_menu},
    {"set_as_window_menu", on_set_as_window_menu},
    {"text", on_text},
    {"set_text", on_set_text},
    {"is_enabled", on_is_enabled},
    {"set_enabled", on_set_enabled},
    {"set_accelerator", on_set_accelerator},
    {"set_as_windows_menu_for_nsapp", on_other_desktop},
    {"set_as_help_menu_for_nsapp", on_other_desktop},
    {"is_checked", on_is_checked},
    {"set_checked", on_set_checked},
    {"set_icon", on_set_icon},
}};

}  // namespace

// Looks the rid up under the calling web view's label. The kind is not checked; node_of adds that.
Result<std::shared_ptr<PageNode>> read_node(const ipc::Call& call, std::string_view key) {
  auto rid = resources::read_rid(call, key);
  if (!rid) return rid.error();
  return resources::table(call.app)->get<PageNode>(call.webview_label, *rid, "a menu object");
}

// A known command is answered exactly once, with the handler's value or its error. An unknown one
// is left unanswered and gives false, so the caller still has to deal with it. The thread check
// comes before the handler because handlers change nodes without a lock.
bool handle_command(ipc::Call& call, MenuHost& host) {
  for (const auto& [name, handler] : kRoutes) {
    if (name == call.command) {
      loop::assert_main_thread("menu commands");
      answer(call, handler(Ctx{call, host}));
      return true;
    }
  }
  return false;
}

}  // namespace platform::menu

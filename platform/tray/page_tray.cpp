// Copyright Tolvaro. The page commands of tray icons.
//
// new {id?, icon?, menu?, tooltip?, title?, showMenuOnLeftClick?, iconAsTemplate?,
// tempDirPath?} -> {rid, id}; get_by_id {id} -> {rid, id} or null; remove_by_id {id} -> null;
// set_icon {rid, icon}, set_menu {rid, menu}, set_tooltip {rid, tooltip}, set_title {rid,
// title}, set_visible {rid, visible}, set_temp_dir_path {rid, path},
// set_show_menu_on_left_click {rid, onLeftClick} -> null. set_icon_as_template {rid,
// asTemplate} concerns another desktop: null, and nothing changes.
#define G_LOG_DOMAIN "platform-tray"

#include <array>
#include <atomic>

#include "platform/app/description.h"
#include "platform/base/json.h"
#include "platform/image/commands.h"
#include "platform/loop/main_queue.h"
#include "platform/menu/commands.h"
#include "platform/resources/commands.h"
#include "platform/resources/readers.h"
#include "platform/tray/page_tray.h"
#include "platform/tray/service.h"

namespace platform::tray {

void PageTray::on_close() {
  // Handles from on_get_by_id carry owned = false and end here, so closing one leaves the icon in
  // the tray.
  if (!owned) return;
  // The id alone is not enough: after remove_by_id a new icon may have taken the same id while
  // this old handle is still in its table. Comparing the pointers keeps the old handle from
  // removing the newer icon. The service is held weakly and may already be gone.
  if (auto s = service.lock(); s && s->by_id(icon->id()) == icon) s->remove_page_icon(icon->id());
}

namespace {

using Json = nlohmann::json;
using resources::answer;

// Holds references only, so it must not outlive the command. The setters' lambdas may capture it
// by reference because setter() runs them before it returns.
struct Ctx {
  TrayService& service;
  const ipc::Call& call;
};

Image to_tray_image(const image::Image& image) {
  return Image{image.rgba(), image.width(), image.height()};
}

// The application's window icon, or one clear pixel, for an icon made without a picture.
Image default_image(const app::AppHandle& app) {
  const auto& icon = app.description().default_window_icon;
  // The buffer must hold the whole picture before it is copied: a 32 by 32 icon needs 32 * 32 * 4
  // = 4096 bytes. The size_t cast comes first so that the product is not computed in 32 bits. A
  // smaller buffer falls through to the clear pixel.
  if (icon && icon->rgba && icon->size >= size_t(icon->width) * icon->height * 4) {
    return Image{
        std::vector<uint8_t>(icon->rgba, icon->rgba + size_t(icon->width) * icon->height * 4),
        icon->width, icon->height};
  }
  // Four zero bytes are one RGBA pixel with alpha 0, which gives the encoder a picture of valid
  // size that shows nothing.
  return Image{std::vector<uint8_t>(4, 0), 1, 1};
}

// Three outcomes: an error for a bad argument, a null pointer when the page names no menu, or the
// node. Callers have to tell the null pointer from the error.
Result<std::shared_ptr<menu::PageNode>> read_menu(const ipc::Call& call) {
  auto rid = resources::read_optional_u32(call, "menu");
  if (!rid) return rid.error();
  if (!*rid) return std::shared_ptr<menu::PageNode>();
  auto node = menu::read_node(call, "menu");
  if (!node) return node.error();
  const auto kind = (*node)->node_kind();
  // Other menu nodes, such as single items, also live in the resource table, so the kind is
  // checked before the node's entries are used as a whole menu.
  if (kind != menu::PageNode::Kind::Menu && kind != menu::PageNode::Kind::Submenu) {
    return make_error("a tray icon's menu is a menu or a submenu; resource " +
                      std::to_string(**rid) + " is " + std::string((*node)->kind()));
  }
  return node;
}

std::shared_ptr<const menu::Submenu> entries_of(const std::shared_ptr<menu::PageNode>& node) {
  // A null node stays null, which TrayIcon::set_menu turns into a menu without entries.
  if (!node) return nullptr;
  auto entries = std::make_shared<menu::Submenu>();
  // The icon gets a snapshot and not the live node, so a later change to the page's menu shows
  // only after a new snapshot is set, as TrayService::refresh_page_menus does.
  entries->entries = node->snapshot();
  return entries;
}

Json describe(const ipc::Call& call, const std::shared_ptr<PageTray>& page) {
  auto table = resources::table(call.app);
  // The table is searched by the object's address and 0 means it is not listed yet. A PageTray
  // made by the current command is therefore added here, and the table's reference keeps it alive
  // after the command returns.
  auto rid = table->id_of(call.webview_label, page.get());
  if (rid == 0) rid = table->add(call.webview_label, page);
  return Json{{"rid", rid}, {"id", page->icon->id()}};
}

// The page's handle `rid`, of an icon that pages may change.
Result<std::shared_ptr<PageTray>> read_icon(const Ctx& c) {
  auto rid = resources::read_rid(c.call);
  if (!rid) return rid.error();
  auto page =
      resources::table(c.call.app)->get<PageTray>(c.call.webview_label, *rid, "a tray icon");
  if (!page) return page.error();
  const std::string& id = (*page)->icon->id();
  // This test has to come before page_made(): removing a page's icon also erases its id from the
  // service's set, so a removed icon would otherwise be reported as the program's own.
  if ((*page)->icon->removed()) return make_error("the tray icon `" + id + "` has been removed");
  // What counts is that a page made the icon, not whether this handle owns it, so a handle from
  // get_by_id works with the setters too.
  if (!c.service.page_made(id)) {
    return make_error("the tray icon `" + id +
                      "` is the program's own; pages cannot change or remove it");
  }
  return page;
}

// The pointer events of a page's icon go to the page that made it.
IconEventHandler page_icon_events(app::AppHandle app, std::string owner) {
  // The handle and the label are captured by value because the icon keeps this handler long after
  // the command that made it has ended.
  return [app, owner](TrayIcon& icon, const IconEvent& event) {
    // The enumeration's value is the index into these tables, so their order must follow
    // IconEvent's. A new kind or button needs its name added here, or the index runs past the end.
    static constexpr std::array<std::string_view, 5> kKinds = {"click", "doubleClick", "enter",
                                                               "move", "leave"};
    static constexpr std::array<std::string_view, 3> kButtons = {"left", "right", "middle"};
    Json payload = {
        {"id", icon.id()},
        {"kind", kKinds[size_t(event.kind)]},
        {"button", kButtons[size_t(event.button)]},
        {"buttonState", event.button_state == IconEvent::ButtonState::Up ? "up" : "down"},
        {"position", {{"x", event.position.x}, {"y", event.position.y}}},
        {"rect",
         {{"position", {{"x", event.rect.position.x}, {"y", event.rect.position.y}}},
          {"size", {{"width", event.rect.width}, {"height", event.rect.height}}}}}};
    (void)app.events().emit_to(owner, kTrayEvent, json::write_compact(payload));
  };
}

Result<TrayIconSpec> read_spec(const Ctx& c) {
  static std::atomic<unsigned long> next{1};
  TrayIconSpec spec;
  auto id = resources::read_optional_string(c.call, "id");
  if (!id) return id.error();
  // The argument of value_or is evaluated even when the page gives an id, so the counter advances
  // on such calls as well. If the first call names its icon and the second does not, the second
  // gets "page-tray-2". Gaps in the numbers are normal.
  spec.id = id->value_or("page-tray-" + std::to_string(next.fetch_add(1)));
  auto icon = image::read_optional_image(c.call, "icon");
  if (!icon) return icon.error();
  spec.icon = *icon ? to_tray_image(**icon) : default_image(c.call.app);
  auto tooltip = resources::read_optional_string(c.call, "tooltip");
  if (!tooltip) return tooltip.error();
  spec.tooltip = tooltip->value_or("");
  auto title = resources::read_optional_string(c.call, "title");
  if (!title) return title.error();
  // The title stays optional, unlike the tooltip: TrayIcon::realise() sets no title or label when
  // there is none.
  spec.title = *title;
  auto left = resources::read_optional_bool(c.call, "showMenuOnLeftClick");
  if (!left) return left.error();
  spec.menu_on_left_click = left->value_or(true);
  auto as_template = resources::read_optional_bool(c.call, "iconAsTemplate");
  if (!as_template) return as_template.error();
  spec.icon_is_template = as_template->value_or(false);
  spec.on_icon_event = page_icon_events(c.call.app, c.call.webview_label);
  // TrayService::create copies this flag into the menu selections it delivers, which marks them as
  // coming from a page's menu.
  spec.made_by_page = true;
  return spec;
}

Result<Json> on_new(const Ctx& c) {
  // The limit is tested before any argument is read. With 32 icons present the call is refused;
  // with 31 it goes on and may make the last one.
  if (c.service.page_icon_count() >= kMaxPageIcons) {
    return make_error("pages have made " + std::to_string(kMaxPageIcons) +
                      " tray icons, the most they may have at once: remove one first");
  }
  auto spec = read_spec(c);
  if (!spec) return spec.error();
  // The menu and the directory are checked before create(), so a bad argument leaves no icon
  // behind in the tray.
  auto node = read_menu(c.call);
  if (!node) return node.error();
  auto dir = resources::read_optional_string(c.call, "tempDirPath");
  if (!dir) return dir.error();
  if (*dir) {
    if (auto ok = check_icon_dir(**dir); !ok) return ok.error();
  }
  spec->menu = entries_of(*node);
  auto icon = c.service.create(*spec);
  if (!icon) return icon.error();
  // `true` makes this handle the owner: closing it takes the icon out of the tray.
  auto page = std::make_shared<PageTray>(*icon, true, c.service.app().get<TrayService>());
  page->menu = *node;
  // The service keeps only a weak reference to the page tray. The local `page` holds it until
  // describe() puts it in the resource table.
  c.service.add_page_icon(page);
  // create() has already written the picture to the private directory, and this moves it. If the
  // move fails, the picture stays where it was and the page still gets its icon.
  if (*dir) (void)(*icon)->set_icon_dir(*dir);
  return describe(c.call, page);
}

Result<Json> on_get_by_id(const Ctx& c) {
  auto id = args::read_string(c.call.command, "id", c.call.payload);
  if (!id) return id.error();
  auto icon = c.service.by_id(*id);
  // An unknown id is an ordinary answer here, null, while remove_by_id reports it as an error.
  if (!icon) return Json(nullptr);
  // A handle of its own for the page; the icon stays when the handle goes.
  auto page = std::make_shared<PageTray>(icon, false, c.service.app().get<TrayService>());
  return describe(c.call, page);
}

Result<Json> on_remove_by_id(const Ctx& c) {
  auto id = args::read_string(c.call.command, "id", c.call.payload);
  if (!id) return id.error();
  // page_made() is false for an unknown id too, so the lookup comes first to give the two cases
  // their own messages.
  if (!c.service.by_id(*id)) return make_error("there is no tray icon with id `" + *id + "`");
  if (!c.service.page_made(*id)) {
    return make_error("the tray icon `" + *id +
                      "` is the program's own; pages cannot change or remove it");
  }
  c.service.remove_page_icon(*id);
  return Json(nullptr);
}

// A setter: reads the icon, then does `set` with it.
template <class F>
Result<Json> setter(const Ctx& c, F set) {
  // The icon is checked before `set` reads its own argument, so for a removed icon the page hears
  // of the removal and not of a bad value.
  auto page = read_icon(c);
  if (!page) return page.error();
  if (auto done = set(**page); !done) return done.error();
  return Json(nullptr);
}

Result<Json> on_set_icon(const Ctx& c) {
  return setter(c, [&](PageTray& page) -> Result<void> {
    auto icon = image::read_optional_image(c.call, "icon");
    if (!icon) return icon.error();
    // Without an icon argument the picture goes back to the default one; it is not left unchanged.
    return page.icon->set_icon(*icon ? to_tray_image(**icon) : default_image(c.call.app));
  });
}

Result<Json> on_set_menu(const Ctx& c) {
  return setter(c, [&](PageTray& page) -> Result<void> {
    auto node = read_menu(c.call);
    // An unreadable menu returns before anything is assigned, so the icon keeps its present one. A
    // missing menu is no error and leaves the icon with an empty menu.
    if (!node) return node.error();
    page.menu = *node;
    return page.icon->set_menu(entries_of(*node));
  });
}

Result<Json> on_set_tooltip(const Ctx& c) {
  return setter(c, [&](PageTray& page) -> Result<void> {
    auto text = resources::read_optional_string(c.call, "tooltip");
    if (!text) return text.error();
    // A missing tooltip clears the text.
    return page.icon->set_tooltip(text->value_or(""));
  });
}

Result<Json> on_set_title(const Ctx& c) {
  return setter(c, [&](PageTray& page) -> Result<void> {
    auto title = resources::read_optional_string(c.call, "title");
    if (!title) return title.error();
    // An empty optional is passed on as it is; TrayIcon::set_title then sends the host empty
    // strings for title and label.
    return page.icon->set_title(*title);
  });
}

Result<Json> on_set_visible(const Ctx& c) {
  return setter(c, [&](PageTray& page) -> Result<void> {
    auto visible = args::read_bool(c.call.command, "visible", c.call.payload);
    if (!visible) return visible.error();
    return page.icon->set_visible(*visible);
  });
}

Result<Json> on_set_temp_dir_path(const Ctx& c) {
  return setter(c, [&](PageTray& page) -> Result<void> {
    auto dir = resources::read_optional_string(c.call, "path");
    if (!dir) return dir.error();
    // No path means back to the private directory. set_icon_dir checks a given path itself, so it
    // is not checked here.
    return page.icon->set_icon_dir(*dir);
  });
}

Result<Json> on_set_icon_as_template(const Ctx& c) {
  return setter(c, [&](PageTray&) -> Result<void> {
    // The value is read only to check it: a call with a bad argument or a bad rid still fails.
    auto as_template = args::read_bool(c.call.command, "asTemplate", c.call.payload);
    if (!as_template) return as_template.error();
    return {};  // another desktop recolours template icons; this one shows every icon as it is
  });
}

Result<Json> on_set_show_menu_on_left_click(const Ctx& c) {
  return setter(c, [&](PageTray& page) -> Result<void> {
    auto left = args::read_bool(c.call.command, "onLeftClick", c.call.payload);
    if (!left) return left.error();
    page.icon->set_menu_on_left_click(*left);
    return {};
  });
}

using Handler = Result<Json> (*)(const Ctx&);
// The count must match the rows. Too small does not compile; too large leaves rows with an empty
// name and a null handler, which an empty command would match and call.
constexpr std::array<std::pair<std::string_view, Handler>, 11> kRoutes = {{
    {"new", on_new},
    {"get_by_id", on_get_by_id},
    {"remove_by_id", on_remove_by_id},
    {"set_icon", on_set_icon},
    {"set_menu", on_set_menu},
    {"set_tooltip", on_set_tooltip},
    {"set_title", on_set_title},
    {"set_visible", on_set_visible},
    {"set_temp_dir_path", on_set_temp_dir_path},
    {"set_icon_as_template", on_set_icon_as_template},
    {"set_show_menu_on_left_click", on_set_show_menu_on_left_click},
}};

}  // namespace

bool handle_page_tray_command(TrayService& service, ipc::Call& call) {
  for (const auto& [name, handler] : kRoutes) {
    if (name == call.command) {
      // The thread is checked only once a name has matched, so an unknown command returns false
      // from whatever thread asks.
      loop::assert_main_thread("tray commands");
      answer(call, handler(Ctx{service, call}));
      return true;
    }
  }
  // The call has not been answered at this point; false leaves that to the caller.
  return false;
}

}  // namespace platform::tray

// Copyright Tolvaro. The menu bar and its events.
#include "src/menu.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tolvaro {
namespace {

using platform::Result;
using platform::menu::Entry;
using platform::menu::Predefined;
using platform::menu::SubmenuBuilder;

// One entry of a submenu as the table below writes it.
struct EntrySpec {
  // Says which of the other fields count: Own reads id, label and accelerator, Builtin reads only
  // predefined, and Separator reads none of them.
  enum Kind { Own, Builtin, Separator } kind;
  std::string_view id;
  std::string_view label;
  std::string_view accelerator;  // "" for none
  Predefined predefined = Predefined::Separator;
};

// Leaving the accelerator out gives an empty view, which make_entry turns into an item without a
// shortcut.
constexpr EntrySpec own(std::string_view id, std::string_view label,
                        std::string_view accelerator = {}) {
  return {EntrySpec::Own, id, label, accelerator};
}
constexpr EntrySpec builtin(Predefined kind) {
  return {EntrySpec::Builtin, {}, {}, {}, kind};
}
constexpr EntrySpec separator() {
  return {EntrySpec::Separator, {}, {}, {}};
}

struct SubmenuSpec {
  std::string_view title;
  std::vector<EntrySpec> entries;
};

// Built on the first call and kept for the life of the program; the views point at string
// literals, so they stay valid as long. Submenus and entries appear in the order written here. An
// own() id needs a matching row in menu_action, or choosing the item does nothing.
const std::array<SubmenuSpec, 6>& menu_table() {
  static const std::array<SubmenuSpec, 6> table = {{
      {"File",
       {own("new-call", "New Call", "CmdOrCtrl+Shift+K"),
        own("new-chat", "New Chat", "CmdOrCtrl+Shift+N"), separator(), own("sign-out", "Sign Out"),
        separator(), builtin(Predefined::CloseWindow)}},
      {"Edit",
       {builtin(Predefined::Undo), builtin(Predefined::Redo), separator(), builtin(Predefined::Cut),
        builtin(Predefined::Copy), builtin(Predefined::Paste), builtin(Predefined::SelectAll)}},
      {"View",
       {own("reload", "Reload", "CmdOrCtrl+R"),
        own("force-reload", "Force Reload", "CmdOrCtrl+Shift+R"), separator(),
        own("zoom-in", "Zoom In", "CmdOrCtrl+="), own("zoom-out", "Zoom Out", "CmdOrCtrl+-"),
        own("zoom-reset", "Actual Size", "CmdOrCtrl+0"), separator(),
        builtin(Predefined::Fullscreen)}},
      {"Call",
       {own("open-keypad", "Open Keypad"), own("mini-keypad", "Show Mini Keypad"), separator(),
        own("toggle-mute", "Toggle Mute", "CmdOrCtrl+Shift+M"), own("hang-up", "Hang Up")}},
      {"Window",
       {builtin(Predefined::Minimize), builtin(Predefined::Maximize), separator(),
        builtin(Predefined::CloseWindow)}},
      {"Help",
       {own("open-docs", "Tolvaro Help"), own("report-bug", "Report a Bug"), separator(),
        own("about", "About Tolvaro")}},
  }};
  return table;
}

// Makes one entry; a separator is appended by the builder itself.
Result<std::optional<Entry>> make_entry(const EntrySpec& spec) {
  switch (spec.kind) {
    case EntrySpec::Own: {
      std::optional<std::string> accelerator;
      // The toolkit takes an optional, so the table's "" has to become nullopt here instead of
      // being passed on as an accelerator text.
      if (!spec.accelerator.empty()) accelerator = std::string(spec.accelerator);
      auto item = platform::menu::make_item(std::string(spec.id), std::string(spec.label),
                                            std::move(accelerator), true);
      if (!item) return item.error();
      return std::optional<Entry>(Entry(std::move(item).value()));
    }
    case EntrySpec::Builtin: {
      auto item = platform::menu::make_predefined(spec.predefined);
      if (!item) return item.error();
      return std::optional<Entry>(Entry(std::move(item).value()));
    }
    case EntrySpec::Separator:
      break;
  }
  // Success with an empty optional means "put a separator here". It is distinct from an error, so
  // the caller has to test the result first and the optional inside it second.
  return std::optional<Entry>();
}

// Appends the entries in table order. The first entry that cannot be made ends the build, and the
// partly filled builder is dropped with it.
Result<std::shared_ptr<const platform::menu::Submenu>> build_submenu(const SubmenuSpec& spec) {
  SubmenuBuilder submenu{std::string(spec.title)};
  for (const auto& entry_spec : spec.entries) {
    auto entry = make_entry(entry_spec);
    if (!entry) return entry.error();
    // The first star opens the result, and the test is on the optional inside; the second star
    // below reaches the entry itself, which is moved into the builder.
    if (*entry) {
      submenu.append(std::move(**entry));
    } else {
      submenu.separator();
    }
  }
  return submenu.build();
}

}  // namespace

// A submenu's error leaves at once, so the caller gets either the complete bar or no bar at all.
Result<platform::menu::MenuBar> build_menu(ShellHandle& app) {
  (void)app;  // the menu toolkit of this platform needs no handle to make its objects
  platform::menu::MenuBarBuilder bar;
  for (const auto& spec : menu_table()) {
    auto submenu = build_submenu(spec);
    if (!submenu) return submenu.error();
    bar.append(std::move(submenu).value());
  }
  return bar.build();
}

// Looks the id up by exact, case-sensitive comparison. The word in the answer views a string
// literal, so it may be kept after the call. An id without a row gives monostate, which
// handle_menu_event treats as nothing to do.
MenuAction menu_action(std::string_view id) {
  struct Row {
    std::string_view id;
    MenuAction action;
  };
  // The array's length is part of its type and has to follow the rows. Words need not equal ids:
  // "new-call" sends "open-keypad", the same word as the item of that name. "check-for-updates"
  // has a row here but no entry in menu_table.
  static const std::array<Row, 16> rows = {{
      {"new-call", SendMenuWord{"open-keypad"}},
      {"new-chat", SendMenuWord{"new-chat"}},
      {"sign-out", SendMenuWord{"sign-out"}},
      {"reload", ReloadMain{}},
      {"force-reload", ForceReloadMain{}},
      {"zoom-in", SendMenuWord{"zoom-in"}},
      {"zoom-out", SendMenuWord{"zoom-out"}},
      {"zoom-reset", SendMenuWord{"zoom-reset"}},
      {"open-keypad", SendMenuWord{"open-keypad"}},
      {"mini-keypad", SendMenuWord{"mini-keypad"}},
      {"toggle-mute", SendMenuWord{"toggle-mute"}},
      {"hang-up", SendMenuWord{"hang-up"}},
      {"open-docs", SendMenuWord{"open-docs"}},
      {"report-bug", SendMenuWord{"report-bug"}},
      {"about", SendMenuWord{"about"}},
      {"check-for-updates", SendMenuWord{"check-for-updates"}},
  }};
  for (const auto& row : rows) {
    if (row.id == id) return row.action;
  }
  return std::monostate{};
}

// Navigates to the start address whatever page is showing, while a plain reload stays on the
// current one. The address is put between single quotes as it stands, so it must contain no quote
// or backslash.
std::string force_reload_script() {
  return "window.location.replace('" + std::string(hosted_app_url()) + "')";
}

void handle_menu_event(ShellHandle& app, const platform::menu::Selection& selection) {
  const MenuAction action = menu_action(selection.id);
  if (const auto* send = std::get_if<SendMenuWord>(&action)) {
    emit_word(app, kMenuEvent, send->word);
    return;
  }
  const bool reload = std::holds_alternative<ReloadMain>(action);
  if (!reload && !std::holds_alternative<ForceReloadMain>(action)) return;
  // A page's own item of that id does not reload the main window: the mini keypad's page, say,
  // may not do that through its own commands either.
  if (selection.from_page) return;
  auto main = app.window(kMainLabel);
  if (!main) return;
  (void)main->eval(reload ? std::string("window.location.reload()") : force_reload_script());
}

}  // namespace tolvaro

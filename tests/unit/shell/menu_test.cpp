// Copyright Tolvaro. The menu bar's model as build_menu makes it, and what each menu id asks for.
#include "src/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

namespace tolvaro {
namespace {

namespace menu = platform::menu;

// One entry as a line of text: "item <id> <label> [<accelerator>]", "predefined <kind>" or "---".
std::string describe(const menu::Entry& entry) {
  // get_if yields a pointer to the shared_ptr held in the variant, or null for another
  // alternative, so the item itself is reached through (*item)->.
  if (const auto* item = std::get_if<std::shared_ptr<const menu::Item>>(&entry)) {
    std::string text = "item " + (*item)->id + " " + (*item)->label;
    // The accelerator is optional and the brackets appear only when it is set: Reload reads "item
    // reload Reload [CmdOrCtrl+R]", Sign Out just "item sign-out Sign Out".
    if ((*item)->accelerator) text += " [" + *(*item)->accelerator + "]";
    // No expected line ends in " disabled", so an item built disabled fails the comparison of the
    // bar.
    if (!(*item)->enabled) text += " disabled";
    return text;
  }
  if (const auto* pre = std::get_if<std::shared_ptr<const menu::PredefinedItem>>(&entry)) {
    // Each kind returns from its own case. A kind without one would leave the switch and be
    // described as "submenu" below, so a new kind needs a case here.
    switch ((*pre)->kind) {
      case menu::Predefined::Separator:
        return "---";
      case menu::Predefined::CloseWindow:
        return "predefined close-window";
      case menu::Predefined::Undo:
        return "predefined undo";
      case menu::Predefined::Redo:
        return "predefined redo";
      case menu::Predefined::Cut:
        return "predefined cut";
      case menu::Predefined::Copy:
        return "predefined copy";
      case menu::Predefined::Paste:
        return "predefined paste";
      case menu::Predefined::SelectAll:
        return "predefined select-all";
      case menu::Predefined::Fullscreen:
        return "predefined fullscreen";
      case menu::Predefined::Minimize:
        return "predefined minimize";
      case menu::Predefined::Maximize:
        return "predefined maximize";
    }
  }
  // No expected entry reads "submenu", so a submenu nested in one of the bar's menus makes the
  // comparison fail.
  return "submenu";
}

struct ExpectedSubmenu {
  std::string title;
  std::vector<std::string> entries;
};

// The entries are compared as whole strings with what describe returns, so its format and these
// lines have to change together. Order counts, separators included.
const std::vector<ExpectedSubmenu> kExpectedBar = {
    {"File",
     {"item new-call New Call [CmdOrCtrl+Shift+K]", "item new-chat New Chat [CmdOrCtrl+Shift+N]",
      "---", "item sign-out Sign Out", "---", "predefined close-window"}},
    {"Edit",
     {"predefined undo", "predefined redo", "---", "predefined cut", "predefined copy",
      "predefined paste", "predefined select-all"}},
    {"View",
     {"item reload Reload [CmdOrCtrl+R]", "item force-reload Force Reload [CmdOrCtrl+Shift+R]",
      "---", "item zoom-in Zoom In [CmdOrCtrl+=]", "item zoom-out Zoom Out [CmdOrCtrl+-]",
      "item zoom-reset Actual Size [CmdOrCtrl+0]", "---", "predefined fullscreen"}},
    {"Call",
     {"item open-keypad Open Keypad", "item mini-keypad Show Mini Keypad", "---",
      "item toggle-mute Toggle Mute [CmdOrCtrl+Shift+M]", "item hang-up Hang Up"}},
    {"Window", {"predefined minimize", "predefined maximize", "---", "predefined close-window"}},
    {"Help",
     {"item open-docs Tolvaro Help", "item report-bug Report a Bug", "---",
      "item about About Tolvaro"}},
};

// Nothing is set on the runtime after construction, neither an event bus nor a window service;
// build_menu has to succeed with that alone.
platform::app::AppHandle unstarted_app() {
  return std::make_shared<platform::runtime::Runtime>(platform::app::AppDescription{})->handle();
}

TEST(BuildMenu, SixSubmenusWithTheirEntriesInOrder) {
  auto app = unstarted_app();
  auto bar = build_menu(app);
  ASSERT_TRUE(bar.ok()) << bar.message();
  // A fatal check, because the loop indexes the built submenus by the expected count and would
  // read past the end of a shorter bar.
  ASSERT_EQ(bar->submenus.size(), kExpectedBar.size());
  for (size_t i = 0; i < kExpectedBar.size(); ++i) {
    const auto& submenu = *bar->submenus[i];
    SCOPED_TRACE(kExpectedBar[i].title);
    EXPECT_EQ(submenu.title, kExpectedBar[i].title);
    EXPECT_TRUE(submenu.enabled);
    // Turning the entries into text first lets one comparison cover their number, order and
    // content, and a failure prints both lists.
    std::vector<std::string> entries;
    for (const auto& entry : submenu.entries) entries.push_back(describe(entry));
    EXPECT_EQ(entries, kExpectedBar[i].entries);
  }
}

TEST(BuildMenu, IdsAreUniqueAndOnlyOwnItemsHaveActions) {
  auto app = unstarted_app();
  auto bar = build_menu(app);
  ASSERT_TRUE(bar.ok());
  // Ids are gathered over the whole bar, not per submenu, so a clash between two menus or between
  // an own and a predefined item is found too.
  std::vector<std::string> ids;
  for (const auto& submenu : bar->submenus) {
    for (const auto& entry : submenu->entries) {
      if (const auto* item = std::get_if<std::shared_ptr<const menu::Item>>(&entry)) {
        ids.push_back((*item)->id);
        // The "tray-" prefix is kept for the tray's ids, which menu_action answers with nothing.
        EXPECT_FALSE((*item)->id.starts_with("tray-")) << (*item)->id;
        // std::monostate is the answer for an id without an action, so an item added to the bar
        // but not to menu_action fails here.
        EXPECT_FALSE(std::holds_alternative<std::monostate>(menu_action((*item)->id)));
      } else if (const auto* pre =
                     std::get_if<std::shared_ptr<const menu::PredefinedItem>>(&entry)) {
        // The toolkit's own ids share the one name space and reach no handler.
        ids.push_back((*pre)->id);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(menu_action((*pre)->id)));
      }
    }
  }
  // Starting j at i + 1 compares each pair once and no id with itself. The separators take part,
  // as does close-window, which stands in both File and Window: their ids must differ as well.
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  }
}

TEST(BuildMenu, EveryAcceleratorParses) {
  auto app = unstarted_app();
  auto bar = build_menu(app);
  ASSERT_TRUE(bar.ok());
  for (const auto& submenu : bar->submenus) {
    for (const auto& entry : submenu->entries) {
      const auto* item = std::get_if<std::shared_ptr<const menu::Item>>(&entry);
      // Predefined entries give a null item and are skipped, as are items without an accelerator.
      if (item && (*item)->accelerator) {
        EXPECT_TRUE(menu::parse_accelerator(*(*item)->accelerator)) << *(*item)->accelerator;
      }
    }
  }
}

// What the handler does for an id, as one word: the payload sent, "reload", "force-reload" or
// "nothing".
std::string action_of(std::string_view id) {
  // The action is kept in a named variable because get_if needs its address and send->word is read
  // from it afterwards.
  const MenuAction action = menu_action(id);
  if (const auto* send = std::get_if<SendMenuWord>(&action))
    return "send " + std::string(send->word);
  if (std::holds_alternative<ReloadMain>(action)) return "reload";
  if (std::holds_alternative<ForceReloadMain>(action)) return "force-reload";
  return "nothing";
}

// The table also holds "check-for-updates", which has an action but no entry in the expected bar,
// and two ids, "new-call" and "open-keypad", that send the same word.
TEST(MenuAction, EachIdHasExactlyItsAction) {
  const std::pair<const char*, const char*> cases[] = {
      {"new-call", "send open-keypad"},
      {"new-chat", "send new-chat"},
      {"sign-out", "send sign-out"},
      {"reload", "reload"},
      {"force-reload", "force-reload"},
      {"zoom-in", "send zoom-in"},
      {"zoom-out", "send zoom-out"},
      {"zoom-reset", "send zoom-reset"},
      {"open-keypad", "send open-keypad"},
      {"mini-keypad", "send mini-keypad"},
      {"toggle-mute", "send toggle-mute"},
      {"hang-up", "send hang-up"},
      {"open-docs", "send open-docs"},
      {"report-bug", "send report-bug"},
      {"about", "send about"},
      {"check-for-updates", "send check-for-updates"},
      // Compared as a whole, byte for byte.
      {"Reload", "nothing"},
      {"zoom-in ", "nothing"},
      {" about", "nothing"},
      {"zoom", "nothing"},
      {"new-call-x", "nothing"},
      {"", "nothing"},
      {"tray-open", "nothing"},
      {"tray-toggle-mute", "nothing"},
      {"open_keypad", "nothing"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(action_of(id), expected) << '"' << id << '"';
  // The explicit length of 6 keeps the NUL in the view. Built from the bare literal, the view
  // would end before it, read "about" and give "send about".
  EXPECT_EQ(action_of(std::string_view("about\0", 6)), "nothing");
}

TEST(MenuAction, ForceReloadReplacesTheEntryWithTheHostedAddress) {
  // The script is compared as a whole, so the quotes around the address count too.
  // location.replace loads the address in place of the current history entry instead of adding
  // one.
  EXPECT_EQ(force_reload_script(),
            "window.location.replace('" + std::string(hosted_app_url()) + "')");
  EXPECT_FALSE(hosted_app_url().ends_with("/"));
}

}  // namespace
}  // namespace tolvaro

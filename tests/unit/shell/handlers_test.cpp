// Copyright Tolvaro. The shell's pure helpers (hotkey payloads, the unread tooltip, the deep-link
// list reader) and the exact id matching of the menu and tray handlers, on an application whose
// event bus runs but which has no window and no display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/events/bus_impl.h"
#include "platform/runtime/runtime.h"
#include "src/lib.h"
#include "src/menu.h"
#include "src/tray.h"

namespace tolvaro {
namespace {

using platform::shortcuts::Chord;
using platform::shortcuts::Modifier;
using platform::shortcuts::Modifiers;

// Holds the shell's pure helpers to exact outputs with tables of inputs, then drives the two menu
// id handlers through a live event bus. In the fixture, tray() and menu_bar() each empty the
// shared sent_ list, pass one selection to their handler and return what the listener recorded.
// They read the list as soon as the handler returns, so the tests depend on events being delivered
// before that point. An empty result means that no menu event was sent, not that the handler did
// nothing else.
TEST(HotkeyPayload, ExactModifierSetsAndKeys) {
  const Modifiers control_shift{Modifier::Control, Modifier::Shift};
  const Modifiers super_shift{Modifier::Super, Modifier::Shift};
  struct Case {
    Modifiers modifiers;
    const char* code;
    const char* payload;
  };
  // The first six rows pair both accepted modifier sets with all three keys. The rest show that
  // the set is tested for equality and not for containment: Control+Shift+Super includes both
  // accepted sets and still gives "unknown".
  const Case cases[] = {
      {control_shift, "KeyK", "keypad"},
      {control_shift, "KeyN", "new-chat"},
      {control_shift, "KeyM", "toggle-mute"},
      {super_shift, "KeyK", "keypad"},
      {super_shift, "KeyN", "new-chat"},
      {super_shift, "KeyM", "toggle-mute"},
      // Any further modifier, or a set that is not one of the two, gives "unknown".
      {{Modifier::Control, Modifier::Shift, Modifier::Alt}, "KeyK", "unknown"},
      {{Modifier::Control, Modifier::Shift, Modifier::Super}, "KeyN", "unknown"},
      {{Modifier::Super, Modifier::Shift, Modifier::Alt}, "KeyM", "unknown"},
      {{Modifier::Control}, "KeyK", "unknown"},
      {{Modifier::Shift}, "KeyK", "unknown"},
      {{Modifier::Control, Modifier::Super}, "KeyK", "unknown"},
      {{Modifier::Alt, Modifier::Shift}, "KeyK", "unknown"},
      {{}, "KeyK", "unknown"},
      // Keys are code values, compared exactly.
      {control_shift, "KeyJ", "unknown"},
      {control_shift, "keyK", "unknown"},
      {control_shift, "K", "unknown"},
      {control_shift, "KeyK ", "unknown"},
      {control_shift, "", "unknown"},
  };
  for (const auto& c : cases) {
    // The quotes around the code make a trailing space visible in a failure, which tells "KeyK "
    // from "KeyK".
    EXPECT_EQ(hotkey_payload(Chord{c.modifiers, c.code}), c.payload)
        << "modifiers " << int(c.modifiers.bits()) << " code \"" << c.code << '"';
  }
}

TEST(UnreadTooltip, ProductNameAloneForZeroElseTheCountWithAnEmDash) {
  EXPECT_EQ(unread_tooltip(0), "Tolvaro");
  EXPECT_EQ(unread_tooltip(1), "Tolvaro \u2014 1 unread");
  EXPECT_EQ(unread_tooltip(3), "Tolvaro \xE2\x80\x94 3 unread");
  EXPECT_EQ(unread_tooltip(1000000), "Tolvaro \u2014 1000000 unread");
  // The largest 32-bit unsigned value: a count that passed through a signed 32-bit type would
  // print as -1 here. Like the million above, it is written without digit grouping.
  EXPECT_EQ(unread_tooltip(4294967295u), "Tolvaro \u2014 4294967295 unread");
}

// The list reader's outcome as the texts it would forward, or nothing.
std::optional<std::vector<std::string>> forwarded(std::string_view payload) {
  auto urls = read_url_list(payload);
  // A refused list stays distinct from an accepted empty one: "[1]" gives nothing, while "[]"
  // gives an empty vector.
  if (!urls) return std::nullopt;
  return urls_to_strings(*urls);
}

using Texts = std::vector<std::string>;

TEST(ReadUrlList, AcceptsOnlyAWellFormedArrayOfAbsoluteUrls) {
  struct Case {
    const char* name;
    // A view and not a C string, because the "trailing NUL" row needs a length that counts the
    // NUL.
    std::string_view payload;
    std::optional<Texts> expected;
  };
  const Case cases[] = {
      {"one address", R"(["tolvaro://a/b"])", Texts{"tolvaro://a/b"}},
      {"normalised", R"(["TOLVARO://A/b c"])", Texts{"tolvaro://A/b%20c"}},
      {"special scheme", R"(["HTTPS://EXAMPLE.com"])", Texts{"https://example.com/"}},
      {"empty array", "[]", Texts{}},
      {"duplicates kept in order", R"(["tolvaro://x","tolvaro://y","tolvaro://x"])",
       Texts{"tolvaro://x", "tolvaro://y", "tolvaro://x"}},
      {"JSON whitespace around", " \t\r\n[ \"tolvaro://a\" ]\n", Texts{"tolvaro://a"}},
      {"followed by a line feed", "[\"tolvaro://a\"]\n", Texts{"tolvaro://a"}},
      {"escaped string", R"(["tolvaro:\/\/a\u0062"])", Texts{"tolvaro://ab"}},
      {"relative address", R"(["a/b"])", std::nullopt},
      {"empty string", R"([""])", std::nullopt},
      {"number element", "[1]", std::nullopt},
      {"one good, one number", R"(["tolvaro://a",2])", std::nullopt},
      {"null element", "[null]", std::nullopt},
      {"nested array", R"([["tolvaro://a"]])", std::nullopt},
      {"lone string", R"("tolvaro://a")", std::nullopt},
      {"null", "null", std::nullopt},
      {"object", R"({"url":"tolvaro://a"})", std::nullopt},
      {"trailing text", R"(["tolvaro://a"]x)", std::nullopt},
      {"second array", R"(["tolvaro://a"][])", std::nullopt},
      {"trailing form feed", "[\"tolvaro://a\"]\f", std::nullopt},
      {"trailing NUL", std::string_view("[\"tolvaro://a\"]\0", 16), std::nullopt},
      {"unclosed", R"(["tolvaro://a")", std::nullopt},
      {"trailing comma", R"(["tolvaro://a",])", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forwarded(c.payload), c.expected) << c.name;
  }
}

// An application with a running event bus and a window service without windows; every
// "desktop://menu" payload is recorded.
class HandlerIds : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::make_shared<platform::runtime::Runtime>(platform::app::AppDescription{});
    runtime_->event_bus =
        std::make_unique<platform::events::BusImpl>([](platform::events::Delivery) {});
    runtime_->windows = std::make_unique<platform::window::WindowManager>(
        nullptr, platform::window::WindowDefaults{}, platform::window::WindowHooks{});
    app_.emplace(runtime_->handle());
    app_->events().listen(std::string(kMenuEvent),
                          [this](const platform::events::Event& e) { sent_.push_back(e.payload); });
  }

  std::vector<std::string> tray(std::string id, bool from_page = false) {
    sent_.clear();
    handle_tray_menu_event(*app_, platform::menu::Selection{std::move(id), from_page});
    return sent_;
  }
  std::vector<std::string> menu_bar(std::string id, bool from_page = false) {
    sent_.clear();
    handle_menu_event(*app_, platform::menu::Selection{std::move(id), from_page});
    return sent_;
  }

  std::shared_ptr<platform::runtime::Runtime> runtime_;
  // Optional because the handle comes from the runtime, which exists only once SetUp has run.
  std::optional<ShellHandle> app_;
  std::vector<std::string> sent_;
};

TEST_F(HandlerIds, TrayIdsAreComparedExactly) {
  using V = std::vector<std::string>;
  // Payloads are JSON text, so the expected word carries its own quotes. The one-element vector
  // also demands that exactly one event is sent.
  EXPECT_EQ(tray("tray-keypad"), V{"\"open-keypad\""});
  EXPECT_EQ(tray("tray-toggle-mute"), V{"\"toggle-mute\""});
  EXPECT_EQ(tray("tray-sign-out"), V{"\"sign-out\""});
  // Without a main window "tray-open" does nothing; without a display "tray-mini-keypad" is not
  // tried here. Neither sends anything.
  EXPECT_EQ(tray("tray-open"), V{});
  // Near misses in case, spacing and length, together with the bare words that the tray sends as
  // payloads: a payload word is not accepted as an id.
  for (const char* id : {"Tray-keypad", "tray-keypad ", " tray-keypad", "TRAY-SIGN-OUT",
                         "tray-toggle-mute2", "tray-", "tray", "", "toggle-mute", "open-keypad",
                         "sign-out", "Tray-open", "tray-open ", "tray-quit ", "Tray-quit"}) {
    EXPECT_EQ(tray(id), V{}) << '"' << id << '"';
  }
}

TEST_F(HandlerIds, EachHandlerActsOnItsOwnIdsOnly) {
  using V = std::vector<std::string>;
  EXPECT_EQ(menu_bar("new-call"), V{"\"open-keypad\""});
  EXPECT_EQ(menu_bar("zoom-in"), V{"\"zoom-in\""});
  EXPECT_EQ(menu_bar("check-for-updates"), V{"\"check-for-updates\""});
  // Reload and force-reload act on a main window, which this application lacks: no event either.
  EXPECT_EQ(menu_bar("reload"), V{});
  EXPECT_EQ(menu_bar("force-reload"), V{});
  for (const char* id : {"tray-keypad", "tray-toggle-mute", "tray-sign-out", "Zoom-in"}) {
    EXPECT_EQ(menu_bar(id), V{}) << id;
  }
  // The menu bar's "toggle-mute" and the tray's "tray-toggle-mute" send the same word, yet neither
  // handler accepts the other's id.
  for (const char* id : {"toggle-mute", "zoom-in", "about"}) EXPECT_EQ(tray(id), V{}) << id;
}

TEST_F(HandlerIds, APagesItemWithATrayIdDoesNotBringTheMainWindowForward) {
  // Such an item could come from the mini keypad's page, which may send events to every page
  // but may not show, hide or focus the main window: the rows that do are left out for it.
  using V = std::vector<std::string>;
  EXPECT_EQ(tray("tray-keypad", true), V{});
  EXPECT_EQ(tray("tray-sign-out", true), V{});
  EXPECT_EQ(tray("tray-open", true), V{});
  EXPECT_EQ(tray("tray-toggle-mute", true), V{"\"toggle-mute\""});
  // The program's own items are unchanged, and the menu bar's words reach every page.
  EXPECT_EQ(tray("tray-keypad"), V{"\"open-keypad\""});
  EXPECT_EQ(menu_bar("zoom-in", true), V{"\"zoom-in\""});
  EXPECT_EQ(menu_bar("new-call", true), V{"\"open-keypad\""});
}

}  // namespace
}  // namespace tolvaro

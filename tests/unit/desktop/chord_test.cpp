// Copyright Tolvaro. Tests of chord reading and naming and of the key-code table.
#include "platform/shortcuts/chord.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/shortcuts/keys.h"
#include "platform/shortcuts/x11_listener.h"

namespace sc = platform::shortcuts;
using sc::Modifier;

namespace {

// The modifiers are compared as a set, so aliases and repeats collapse: `Meta+Alt+Option+5` must
// give just Super and Alt, and `Shift+Shift+KeyA` a single Shift. Short key spellings widen to the
// full code, so `k` becomes `KeyK`, `5` becomes `Digit5` and `Esc` becomes `Escape`.
TEST(ChordParse, AcceptsCommonSpellings) {
  const struct {
    const char* text;
    sc::Modifiers modifiers;
    const char* code;
  } cases[] = {
      {"Control+Shift+KeyK", {Modifier::Control, Modifier::Shift}, "KeyK"},
      {"ctrl+shift+k", {Modifier::Control, Modifier::Shift}, "KeyK"},
      {"CmdOrCtrl+Shift+N", {Modifier::Control, Modifier::Shift}, "KeyN"},
      {"CommandOrControl+M", {Modifier::Control}, "KeyM"},
      {"Super+Shift+KeyM", {Modifier::Super, Modifier::Shift}, "KeyM"},
      {"Meta+Alt+Option+5", {Modifier::Super, Modifier::Alt}, "Digit5"},
      {"Alt+F4", {Modifier::Alt}, "F4"},
      {"F12", {}, "F12"},
      {"Shift+F24", {Modifier::Shift}, "F24"},
      {"Control+Esc", {Modifier::Control}, "Escape"},
      {"Control+Up", {Modifier::Control}, "ArrowUp"},
      {"Control+=", {Modifier::Control}, "Equal"},
      {"Control+Space", {Modifier::Control}, "Space"},
      {"Control+Numpad7", {Modifier::Control}, "Numpad7"},
      {"Shift+Shift+KeyA", {Modifier::Shift}, "KeyA"},
  };
  for (const auto& c : cases) {
    auto chord = sc::parse_chord(c.text);
    // Must be an ASSERT, because the next lines dereference the result. A failure here ends the
    // test, so later rows are not tried.
    ASSERT_TRUE(chord.ok()) << c.text << ": " << chord.message();
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord->code, c.code) << c.text;
  }
}

// The last part is read as the key and the parts before it as modifiers. That is why `K+Control`
// complains about the modifier `K`. Full codes are case-sensitive: `keyk` fails although a lone
// `k` is accepted. Function keys run from F1 to F24, and the rows F0 and F25 sit just outside both
// ends.
TEST(ChordParse, RejectsWithReason) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "empty shortcut"},
      {"Control+Shift", "no key in shortcut `Control+Shift`"},
      {"Control++K", "empty part in shortcut `Control++K`"},
      {"Control+K+", "empty part in shortcut `Control+K+`"},
      {"Hyper+K", "unknown modifier `Hyper` in shortcut `Hyper+K`"},
      {"K+Control", "unknown modifier `K` in shortcut `K+Control`"},
      {"Control+Foo", "unknown key `Foo` in shortcut `Control+Foo`"},
      {"Control+keyk", "unknown key `keyk` in shortcut `Control+keyk`"},
      {"Control+F0", "unknown key `F0` in shortcut `Control+F0`"},
      {"Control+F25", "unknown key `F25` in shortcut `Control+F25`"},
  };
  for (const auto& c : cases) {
    auto chord = sc::parse_chord(c.text);
    ASSERT_FALSE(chord.ok()) << c.text;
    EXPECT_EQ(chord.message(), c.message) << c.text;
  }
}

// Names list modifiers as Control, Alt, Shift, Super, whatever order the chord was written in:
// {Shift, Control} with `KeyK` gives `Control+Shift+KeyK`. With no modifiers the name is the bare
// code, without a leading plus.
TEST(ChordName, FixedModifierOrderAndRoundTrip) {
  const struct {
    sc::Chord chord;
    const char* name;
  } cases[] = {
      {{{Modifier::Shift, Modifier::Control}, "KeyK"}, "Control+Shift+KeyK"},
      {{{Modifier::Super, Modifier::Shift}, "KeyN"}, "Shift+Super+KeyN"},
      {{{Modifier::Super, Modifier::Alt, Modifier::Shift, Modifier::Control}, "F1"},
       "Control+Alt+Shift+Super+F1"},
      {{{}, "Digit0"}, "Digit0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sc::chord_name(c.chord), c.name);
    // Parsing the name must restore an equal chord, so a change to the spelling in chord_name
    // needs a matching one in parse_chord.
    auto back = sc::parse_chord(c.name);
    ASSERT_TRUE(back.ok()) << c.name;
    EXPECT_EQ(*back, c.chord) << c.name;
  }
}

// Letter codes map to the lower-case keysym, `KeyA` to XK_a, even though the code holds a capital.
// XK_Next is X11's name for Page Down, and the volume key comes from the separate XF86 header.
TEST(KeyCodes, CodeValuesToKeysyms) {
  const struct {
    const char* code;
    unsigned long keysym;
  } cases[] = {
      {"KeyA", XK_a},         {"KeyK", XK_k},
      {"KeyZ", XK_z},         {"Digit0", XK_0},
      {"Digit9", XK_9},       {"F1", XK_F1},
      {"F12", XK_F12},        {"F24", XK_F24},
      {"Numpad0", XK_KP_0},   {"Space", XK_space},
      {"Enter", XK_Return},   {"Escape", XK_Escape},
      {"ArrowLeft", XK_Left}, {"Backquote", XK_grave},
      {"PageDown", XK_Next},  {"AudioVolumeMute", XF86XK_AudioMute},
  };
  for (const auto& c : cases) {
    auto keysym = sc::keysym_for_code(c.code);
    ASSERT_TRUE(keysym.has_value()) << c.code;
    EXPECT_EQ(*keysym, c.keysym) << c.code;
    EXPECT_TRUE(sc::is_known_code(c.code)) << c.code;
  }
  // Near misses of the real codes: a prefix with nothing after it, one character too many, wrong
  // case, a leading zero. `K` is unknown here although parse_chord accepts it, so short spellings
  // have to be widened before this lookup.
  for (const char* unknown : {"", "Key", "KeyAA", "Keya", "K", "Digit", "Digit10", "F", "F0", "F25",
                              "F01", "space", "Numpad", "NumpadA", "Hyper"}) {
    EXPECT_FALSE(sc::keysym_for_code(unknown).has_value()) << unknown;
  }
}

// A service without an X server must say so for every registration, never answer success.
TEST(X11Shortcuts, WithoutDisplayEveryRegistrationFails) {
  const char* saved = std::getenv("DISPLAY");
  // getenv returns a pointer into the environment, which unsetenv may invalidate, so the text is
  // copied first. Afterwards `saved` serves just as a flag that the variable existed.
  const std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  {
    sc::X11Shortcuts shortcuts([](const sc::Chord&, sc::KeyState) {});
    EXPECT_FALSE(shortcuts.connected());
    // Two registrations, so that an error reported for the first one alone would not pass.
    for (const char* text : {"Control+Shift+KeyK", "Control+Shift+KeyN"}) {
      auto r = shortcuts.register_chord(*sc::parse_chord(text));
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(),
                "global hotkeys need an X server: cannot open display (DISPLAY is not set)");
    }
    // A refused chord must leave no trace in the set of registered ones.
    EXPECT_FALSE(shortcuts.is_registered(*sc::parse_chord("Control+Shift+KeyK")));
  }
  {
    // DISPLAY is still unset here, so the name passed in decides, and the message quotes that name
    // in place of the hint about DISPLAY.
    sc::X11Shortcuts shortcuts([](const sc::Chord&, sc::KeyState) {}, ":4093");
    auto r = shortcuts.register_chord(*sc::parse_chord("Control+Shift+KeyK"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "global hotkeys need an X server: cannot open display \":4093\"");
  }
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace

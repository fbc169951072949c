// Copyright Tolvaro. Accelerator texts ("CmdOrCtrl+Shift+K") as GDK keys and modifiers.
#include <gdk/gdk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/menu/model.h"

namespace platform::menu {
namespace {

// Turns an accelerator text into one GDK key value and a modifier mask, or into nothing when a
// part is not recognised. parse_accelerator splits off the key at the end, looks up the parts
// before it as modifiers, then resolves the key: a single letter or digit by arithmetic, a
// function key by its number, the rest through a table. Names are put in lower case before they
// are compared, so "CTRL" and "ctrl" mean the same. The tables are constant, so a call leaves
// nothing behind for the next one.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Modifier names. On Linux the "command" key of other systems is the Control key when written
// as CmdOrCtrl, and the Super key when asked for alone.
std::optional<unsigned> modifier(std::string_view name) {
  static const std::array<std::pair<std::string_view, unsigned>, 12> table = {{
      {"cmdorctrl", GDK_CONTROL_MASK},
      {"commandorcontrol", GDK_CONTROL_MASK},
      {"ctrl", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},
      {"altgr", GDK_MOD5_MASK},
      {"super", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
      {"cmd", GDK_SUPER_MASK},
      {"command", GDK_SUPER_MASK},
  }};
  // The table is written in lower case, so the name must be lowered first. Spaces are not trimmed:
  // "Ctrl " with a trailing space matches nothing.
  auto key = lower(name);
  for (const auto& [n, mask] : table) {
    if (n == key) return mask;
  }
  return std::nullopt;
}

// Compares exactly, so the caller must pass a name already in lower case; key() does this before
// both of its calls.
std::optional<unsigned> named_key(const std::string& key) {
  static const std::array<std::pair<std::string_view, unsigned>, 37> table = {{
      {"plus", GDK_KEY_plus},         {"space", GDK_KEY_space},
      {"tab", GDK_KEY_Tab},           {"enter", GDK_KEY_Return},
      {"return", GDK_KEY_Return},     {"esc", GDK_KEY_Escape},
      {"escape", GDK_KEY_Escape},     {"backspace", GDK_KEY_BackSpace},
      {"delete", GDK_KEY_Delete},     {"insert", GDK_KEY_Insert},
      {"home", GDK_KEY_Home},         {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},    {"pagedown", GDK_KEY_Page_Down},
      {"up", GDK_KEY_Up},             {"down", GDK_KEY_Down},
      {"left", GDK_KEY_Left},         {"right", GDK_KEY_Right},
      {"=", GDK_KEY_equal},           {"-", GDK_KEY_minus},
      {",", GDK_KEY_comma},           {".", GDK_KEY_period},
      {"/", GDK_KEY_slash},           {";", GDK_KEY_semicolon},
      {"'", GDK_KEY_apostrophe},      {"[", GDK_KEY_bracketleft},
      {"]", GDK_KEY_bracketright},    {"\\", GDK_KEY_backslash},
      {"`", GDK_KEY_grave},           {"equal", GDK_KEY_equal},
      {"minus", GDK_KEY_minus},       {"printscreen", GDK_KEY_Print},
      {"capslock", GDK_KEY_Caps_Lock}, {"numlock", GDK_KEY_Num_Lock},
      {"scrolllock", GDK_KEY_Scroll_Lock}, {"pause", GDK_KEY_Pause},
      {"menu", GDK_KEY_Menu},
  }};
  for (const auto& [n, keyval] : table) {
    if (n == key) return keyval;
  }
  return std::nullopt;
}

std::optional<unsigned> key(std::string_view name) {
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    // Case is dropped: "K" and "k" both give offset 10 from GDK_KEY_a, which is GDK_KEY_k. Shift
    // counts only when it is written as a modifier.
    if (std::isalpha(c)) return GDK_KEY_a + static_cast<unsigned>(std::tolower(c) - 'a');
    if (std::isdigit(c)) return GDK_KEY_0 + static_cast<unsigned>(c - '0');
  }
  std::string k = lower(name);
  // A lone "f" has already returned above as a letter, so this sees only "f" with one or two more
  // characters.
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < k.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(k[i]))) return named_key(k);
      n = n * 10 + (k[i] - '0');
    }
    // "F12" makes n go 1, then 1 * 10 + 2 = 12, and gives GDK_KEY_F1 + 11. "F0" and "F25" fail the
    // range and end up in the table, which has no such names.
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + static_cast<unsigned>(n - 1);
  }
  return named_key(k);
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  // The key comes last; "+" before it separates the parts. A "+" key is written "Plus", but a
  // trailing "++" ("Ctrl++") is taken as the plus key too.
  std::string_view rest = text;
  std::string_view key_text;
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "++") {
    key_text = "+";
    rest.remove_suffix(2);
  } else {
    // "CmdOrCtrl+Shift+K" is cut at index 15: the key is "K" and the rest "CmdOrCtrl+Shift".
    // Without any "+", the whole text is the key and there are no modifiers.
    size_t cut = rest.rfind('+');
    key_text = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
  }
  while (!rest.empty()) {
    size_t cut = rest.find('+');
    auto mod = modifier(rest.substr(0, cut));
    // One unknown modifier voids the whole text, so a chord is never bound with fewer modifiers
    // than were asked for.
    if (!mod) return std::nullopt;
    acc.modifiers |= *mod;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  auto k = key_text == "+" ? std::optional<unsigned>(GDK_KEY_plus) : key(key_text);
  // A text such as "Ctrl+" leaves the key empty and gives nothing, as does an empty text.
  if (!k || key_text.empty()) return std::nullopt;
  acc.key = *k;
  return acc;
}

}  // namespace platform::menu

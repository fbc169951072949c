// Copyright Tolvaro. The code-value table of the global shortcut service.
#include "platform/shortcuts/keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <cctype>
#include <utility>

namespace platform::shortcuts {
namespace {

// Maps code values to X keysyms and short key names to code values. keysym_for_code() computes
// letters, digits, keypad digits and function keys from the pattern of their names and searches
// this table for the rest. code_for_key_name() uses it to recognise a name that is already a code
// value, then tries single letters and digits, and last the aliases. Matching is case-sensitive
// except for a single letter.
struct NamedKey {
  std::string_view code;
  unsigned long keysym;
};

// Keys other than letters, digits and function keys, whose codes are not a simple pattern.
constexpr NamedKey kNamedKeys[] = {
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Prior},
    {"PageDown", XK_Next},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Backquote", XK_grave},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"PrintScreen", XK_Print},
    {"ScrollLock", XK_Scroll_Lock},
    {"Pause", XK_Pause},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    {"AudioVolumeDown", XF86XK_AudioLowerVolume},
    {"AudioVolumeMute", XF86XK_AudioMute},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
};

// Short names people write in accelerators, for keys whose code value is longer.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"Esc", "Escape"},     {"Return", "Enter"},      {"Up", "ArrowUp"},    {"Down", "ArrowDown"},
    {"Left", "ArrowLeft"}, {"Right", "ArrowRight"},  {"=", "Equal"},       {"-", "Minus"},
    {",", "Comma"},        {".", "Period"},          {"/", "Slash"},       {";", "Semicolon"},
    {"'", "Quote"},        {"`", "Backquote"},       {"[", "BracketLeft"}, {"]", "BracketRight"},
    {"\\", "Backslash"},   {"PrtSc", "PrintScreen"},
};

// "F1" to "F24": the number, or 0 when `code` is not such a name.
int function_key_number(std::string_view code) {
  // The length limit keeps the number to two digits, and the test for a leading zero rejects "F0"
  // and "F01".
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F' || code[1] == '0') return 0;
  int n = 0;
  for (char c : code.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    // For "F12" n goes from 1 to 1 * 10 + 2 = 12.
    n = n * 10 + (c - '0');
  }
  // Zero can stand for "no function key" because no accepted name has that number; "F25" ends up
  // here as 0 too.
  return n <= 24 ? n : 0;
}

// ASCII only, whatever the locale, so that c - 'A' stays within 0 to 25 when it is used as an
// index or a keysym offset.
bool is_upper_letter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Code values of letters, digits and keypad digits, as static text for the aliases below.
constexpr std::array<std::string_view, 26> kLetterCodes = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
    "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
    "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
// Indexed by the digit's value, so the entries must stay in ascending order.
constexpr std::array<std::string_view, 10> kDigitCodes = {"Digit0", "Digit1", "Digit2", "Digit3",
                                                          "Digit4", "Digit5", "Digit6", "Digit7",
                                                          "Digit8", "Digit9"};

}  // namespace

std::optional<unsigned long> keysym_for_code(std::string_view code) {
  // The size is compared before code[3] is read. Keysyms of the Latin letters are consecutive:
  // "KeyK" gives 'K' - 'A' = 10, hence XK_a + 10, which is XK_k.
  if (code.size() == 4 && code.substr(0, 3) == "Key" && is_upper_letter(code[3])) {
    return XK_a + static_cast<unsigned long>(code[3] - 'A');
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && is_digit(code[5])) {
    return XK_0 + static_cast<unsigned long>(code[5] - '0');
  }
  // Names such as "NumpadAdd" fail the size test and are found in the table below.
  if (code.size() == 7 && code.substr(0, 6) == "Numpad" && is_digit(code[6])) {
    return XK_KP_0 + static_cast<unsigned long>(code[6] - '0');
  }
  if (int n = function_key_number(code); n > 0) {
    // Function keysyms are consecutive from XK_F1, so F12 is XK_F1 + 11.
    return XK_F1 + static_cast<unsigned long>(n - 1);
  }
  for (const NamedKey& key : kNamedKeys) {
    if (key.code == code) return key.keysym;
  }
  return std::nullopt;
}

std::optional<std::string_view> code_for_key_name(std::string_view name) {
  // This returns the caller's own view, while the other results point to static text; a caller
  // that keeps the result beyond the life of name must copy it, as parse_chord() does.
  if (keysym_for_code(name)) return name;
  if (name.size() == 1) {
    // toupper() leaves digits and punctuation alone: "k" gives "KeyK", "5" gives "Digit5", and "="
    // goes on to the aliases.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (is_upper_letter(c)) return kLetterCodes[static_cast<size_t>(c - 'A')];
    if (is_digit(c)) return kDigitCodes[static_cast<size_t>(c - '0')];
  }
  for (const auto& [alias, code] : kAliases) {
    if (alias == name) return code;
  }
  return std::nullopt;
}

}  // namespace platform::shortcuts

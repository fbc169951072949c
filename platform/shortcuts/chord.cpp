// Copyright Tolvaro. Reading and naming key chords.
#include "platform/shortcuts/chord.h"

#include <optional>
#include <vector>

#include "platform/shortcuts/keys.h"

namespace platform::shortcuts {
namespace {

// Turns shortcut text into a Chord and a Chord back into one canonical name. parse_chord() splits
// the text at "+", takes each part as a modifier first, and has keys.cpp translate the last part
// into a code value. Spellings of the same chord thus meet in one form: "shift+ctrl+k" parses to
// the chord that chord_name() writes as "Control+Shift+KeyK".
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<Modifier> modifier_named(std::string_view name) {
  const std::string n = lower(name);
  if (n == "alt" || n == "option") return Modifier::Alt;
  if (n == "control" || n == "ctrl" || n == "cmdorctrl" || n == "commandorcontrol") {
    return Modifier::Control;
  }
  if (n == "shift") return Modifier::Shift;
  if (n == "super" || n == "meta" || n == "cmd" || n == "command") return Modifier::Super;
  return std::nullopt;
}

// The parts are views into text. A "+" at either end, or two in a row, gives an empty part:
// "Ctrl++" becomes "Ctrl", "" and "".
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

Error chord_error(std::string_view what, std::string_view text) {
  return make_error(std::string(what) + " in shortcut `" + std::string(text) + "`");
}

}  // namespace

Result<Chord> parse_chord(std::string_view text) {
  if (text.empty()) return make_error("empty shortcut");
  const std::vector<std::string_view> parts = split_plus(text);
  for (std::string_view part : parts) {
    if (part.empty()) return chord_error("empty part", text);
  }
  Chord chord;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    if (std::optional<Modifier> m = modifier_named(part)) {
      if (last) return chord_error("no key", text);
      // Modifiers are a bit set, so a repeated one such as "ctrl+control+K" has no further effect.
      chord.modifiers.add(*m);
      continue;
    }
    // Only the last part may be a key, so "K+Shift" fails here on `K`.
    if (!last) return chord_error("unknown modifier `" + std::string(part) + "`", text);
    std::optional<std::string_view> code = code_for_key_name(part);
    if (!code) return chord_error("unknown key `" + std::string(part) + "`", text);
    chord.code = std::string(*code);
  }
  return chord;
}

std::string chord_name(const Chord& chord) {
  static constexpr std::pair<Modifier, std::string_view> kOrder[] = {
      {Modifier::Control, "Control"},
      {Modifier::Alt, "Alt"},
      {Modifier::Shift, "Shift"},
      {Modifier::Super, "Super"},
  };
  std::string name;
  for (const auto& [modifier, word] : kOrder) {
    if (chord.modifiers.has(modifier)) {
      name += word;
      name += '+';
    }
  }
  return name + chord.code;
}

// Takes full code values only: "KeyK" is known, while the short form "K" is not, although
// parse_chord() accepts it.
bool is_known_code(std::string_view code) {
  return keysym_for_code(code).has_value();
}

}  // namespace platform::shortcuts

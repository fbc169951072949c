// Copyright Tolvaro. Key chords of the global shortcut service: modifiers plus one physical key.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::shortcuts {

enum class Modifier : uint8_t {
  Alt = 1u << 0,
  Control = 1u << 1,
  Shift = 1u << 2,
  Super = 1u << 3
};

// A set of the four modifier keys. Which physical side (left or right) is not recorded.
class Modifiers {
 public:
  constexpr Modifiers() = default;
  constexpr Modifiers(std::initializer_list<Modifier> list) {
    for (Modifier m : list) bits_ |= static_cast<uint8_t>(m);
  }
  constexpr bool has(Modifier m) const { return (bits_ & static_cast<uint8_t>(m)) != 0; }
  constexpr void add(Modifier m) { bits_ |= static_cast<uint8_t>(m); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr uint8_t bits() const { return bits_; }
  constexpr bool operator==(const Modifiers&) const = default;

 private:
  uint8_t bits_ = 0;
};

// A chord as the caller registers it: the key is named by its W3C UI Events code value
// ("KeyK", "Digit1", "F5", "Space"), the physical key rather than the character it types.
struct Chord {
  Modifiers modifiers;
  std::string code;
  bool operator==(const Chord&) const = default;
};

enum class KeyState { Pressed, Released };

// Reads a chord written as modifier and key names joined by "+": "Control+Shift+KeyK",
// "CmdOrCtrl+Shift+K", "alt+F4". Modifier names are case-insensitive; the key is a code value
// or a short form (a letter, a digit, "Esc", "Up", "=" ...). Exactly one key, last.
Result<Chord> parse_chord(std::string_view text);

// The chord's identifier: the modifiers in the order Control, Alt, Shift, Super, then the code,
// joined by "+" ("Control+Shift+KeyK"). parse_chord() reads it back to the same chord.
std::string chord_name(const Chord& chord);

// True when the code value names a key this service can grab.
bool is_known_code(std::string_view code);

}  // namespace platform::shortcuts

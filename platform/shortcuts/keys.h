// Copyright Tolvaro. W3C UI Events code values and the X keysyms of the keys they name.
#pragma once

#include <optional>
#include <string_view>

namespace platform::shortcuts {

// The keysym that the key with this code value produces on a US layout without modifiers
// (lower-case letters, unshifted punctuation, keypad digits); nothing for an unknown code.
std::optional<unsigned long> keysym_for_code(std::string_view code);

// The code value for a short key name as people write it in accelerators ("K", "5", "Esc",
// "Up", "Plus", "="), or the name itself when it already is a code value; nothing otherwise.
std::optional<std::string_view> code_for_key_name(std::string_view name);

}  // namespace platform::shortcuts

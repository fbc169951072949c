// Copyright Tolvaro. Compiling one URL pattern component and testing a value against it.
#include "platform/base/urlpattern_component.h"

#include <algorithm>
#include <cstring>

namespace platform::urlpattern::detail {
namespace {

bool starts_with(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && std::memcmp(text.data(), start.data(), start.size()) == 0;
}

// Recognises the part lists that plain text comparison decides exactly. The full wildcard
// ".*" matches any text without a line terminator, so "any" below always checks for those.
Shortcut make_shortcut(const std::vector<Part>& parts, const PatternOptions& options) {
  Shortcut shortcut;
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    if (parts[i].type != PartType::FixedText || parts[i].modifier != Modifier::None) break;
    shortcut.literal += parts[i].value;
  }
  if (i == parts.size()) {
    shortcut.kind = Shortcut::Kind::Exact;
  } else if (i + 1 == parts.size() && parts[i].type == PartType::FullWildcard &&
             parts[i].suffix.empty()) {
    const Part& wildcard = parts[i];
    const bool may_be_absent =
        wildcard.modifier == Modifier::Optional || wildcard.modifier == Modifier::ZeroOrMore;
    if (may_be_absent && !wildcard.prefix.empty()) {
      shortcut.kind = Shortcut::Kind::LiteralThenOptionalAny;
      shortcut.prefix = wildcard.prefix;
    } else {
      shortcut.kind = Shortcut::Kind::LiteralThenAny;
      shortcut.literal += wildcard.prefix;
    }
  } else {
    return Shortcut{};
  }
  // Case-insensitive comparison follows Unicode case folding; leave that to the expression.
  if (options.ignore_case && (!shortcut.literal.empty() || !shortcut.prefix.empty())) {
    return Shortcut{};
  }
  return shortcut;
}

}  // namespace

bool has_line_terminator(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') return true;
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      return true;
    }
  }
  return false;
}

bool Component::test(std::string_view value) const {
  switch (shortcut.kind) {
    case Shortcut::Kind::Exact:
      return value == shortcut.literal;
    case Shortcut::Kind::LiteralThenAny:
      return starts_with(value, shortcut.literal) &&
             !has_line_terminator(value.substr(shortcut.literal.size()));
    case Shortcut::Kind::LiteralThenOptionalAny: {
      if (value == shortcut.literal) return true;
      const size_t head = shortcut.literal.size() + shortcut.prefix.size();
      return starts_with(value, shortcut.literal) &&
             starts_with(value.substr(shortcut.literal.size()), shortcut.prefix) &&
             !has_line_terminator(value.substr(head));
    }
    case Shortcut::Kind::None:
      break;
  }
  return regex.match(value);
}

ComponentResult Component::result(
    std::string_view value, const std::vector<std::optional<std::string_view>>& groups) const {
  ComponentResult out;
  out.input = std::string(value);
  const size_t count = std::min(groups.size(), group_names.size());
  for (size_t i = 0; i < count; ++i) {
    out.groups[group_names[i]] =
        groups[i] ? std::optional<std::string>(std::string(*groups[i])) : std::nullopt;
  }
  return out;
}

Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                    const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return parts.error();
  RegexpAndNames generated = generate_regexp_and_names(*parts, options);
  auto regex = Regex::compile(generated.regexp, options.ignore_case);
  if (!regex)
    return make_error("invalid URL pattern \"" + std::string(input) + "\": " + regex.message());
  Component component{generate_pattern_string(*parts, options), std::move(regex.value()),
                      std::move(generated.names), false, make_shortcut(*parts, options)};
  component.has_regexp_groups = std::any_of(
      parts->begin(), parts->end(), [](const Part& part) { return part.type == PartType::Regexp; });
  return component;
}

bool matches_special_scheme(const Component& protocol) {
  static constexpr std::string_view kSpecial[] = {"ftp", "file", "http", "https", "ws", "wss"};
  return std::any_of(std::begin(kSpecial), std::end(kSpecial),
                     [&](std::string_view scheme) { return protocol.test(scheme); });
}

}  // namespace platform::urlpattern::detail

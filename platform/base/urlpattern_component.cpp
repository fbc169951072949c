// Copyright Tolvaro. Compiling one URL pattern component and testing a value against it.
#include "platform/base/urlpattern_component.h"

#include <algorithm>
#include <cstring>

namespace platform::urlpattern::detail {
namespace {

// Compiles one component's pattern text into a regular expression, a normalised pattern string
// and, where the part list is simple enough, a shortcut that replaces the expression with text
// comparison. The parsed parts feed all three, so a shortcut must accept exactly the values the
// expression would. A value is tested either as one string or, for a list path, segment by segment
// through a cursor that behaves as if the segments were joined with slashes. Capturing groups is
// left to the expression, whose results are then paired with the group names.
bool starts_with(std::string_view text, std::string_view start) {
  return start.empty() ||
         (text.size() >= start.size() && std::memcmp(text.data(), start.data(), start.size()) == 0);
}

// Recognises the part lists that plain text comparison decides exactly. The full wildcard
// ".*" matches any text without a line terminator, so "any" below always checks for those.
Shortcut make_shortcut(const std::vector<Part>& parts, const PatternOptions& options) {
  Shortcut shortcut;
  size_t i = 0;
  // Joins the leading fixed texts into one literal. What follows may be nothing or a single full
  // wildcard at the end; any other part list gets no shortcut.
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
    // Fixed "/a" and an optional wildcard with prefix "/" must match "/a" and "/a/b" but not
    // "/ab", so the prefix is kept apart. If the wildcard is required, the prefix is required too
    // and joins the literal, giving "/a/".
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

// Bytes are compared as unsigned because char may be signed. The mask 0xFE clears the lowest bit,
// so A8 and A9 both pass the last comparison.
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
      // The value may end right after the literal; otherwise the whole prefix must follow. The
      // checks below run in this order so that neither substr starts beyond the end of the value.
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

namespace {

// Reads the serialised form of a list path, "/" before each segment, from its segments.
class PathCursor {
 public:
  // Keeps a reference, so the segments must outlive the cursor.
  explicit PathCursor(const std::vector<std::string>& segments) : segments_(segments) {}

  // Consumes `text` if the path goes on with it.
  bool consume(std::string_view text) {
    // For segments "a" and "b", consuming "/a/" takes the slash and "a", moves to the second
    // segment, takes its slash and stops before "b" with offset_ 1. A failed call may leave the
    // cursor part of the way along, so it must not be used afterwards.
    while (!text.empty()) {
      if (segment_ >= segments_.size()) return false;
      if (offset_ == 0) {
        if (text.front() != '/') return false;
        text.remove_prefix(1);
        offset_ = 1;
      }
      const std::string& segment = segments_[segment_];
      // Compares up to the end of the segment or of the text, whichever comes first; n is 0 for an
      // empty segment or once the text is used up.
      const size_t n = std::min(segment.size() - (offset_ - 1), text.size());
      if (n > 0 && std::memcmp(segment.data() + offset_ - 1, text.data(), n) != 0) return false;
      text.remove_prefix(n);
      offset_ += n;
      // Moves on as soon as a segment is used up, even an empty one. This lets at_end() hold after
      // "/" is consumed from a path whose one segment is empty.
      if (offset_ - 1 == segment.size()) ++segment_, offset_ = 0;
    }
    return true;
  }
  bool at_end() const { return segment_ >= segments_.size(); }
  bool rest_has_line_terminator() const {
    for (size_t i = segment_; i < segments_.size(); ++i) {
      // The current segment is checked from its first unread byte. The slashes between segments
      // are no line terminators and can be left out.
      const size_t from = i == segment_ && offset_ > 0 ? offset_ - 1 : 0;
      if (has_line_terminator(std::string_view(segments_[i]).substr(from))) return true;
    }
    return false;
  }

 private:
  const std::vector<std::string>& segments_;
  size_t segment_ = 0;
  size_t offset_ = 0;  // 0: before the "/" of the segment; k: before its byte k - 1
};

}  // namespace

// Needs a shortcut: for Kind::None it returns false without trying the expression, so callers
// check the kind first.
bool Component::test_list_path(const std::vector<std::string>& segments) const {
  PathCursor cursor(segments);
  if (!cursor.consume(shortcut.literal)) return false;
  switch (shortcut.kind) {
    case Shortcut::Kind::Exact:
      return cursor.at_end();
    case Shortcut::Kind::LiteralThenAny:
      return !cursor.rest_has_line_terminator();
    case Shortcut::Kind::LiteralThenOptionalAny:
      // at_end() must be asked first, since consuming the prefix moves the cursor.
      return cursor.at_end() ||
             (cursor.consume(shortcut.prefix) && !cursor.rest_has_line_terminator());
    case Shortcut::Kind::None:
      break;
  }
  return false;
}

ComponentResult Component::result(
    std::string_view value, const std::vector<std::optional<std::string_view>>& groups) const {
  ComponentResult out;
  out.input = std::string(value);
  // Pairs groups and names by position, and the smaller count keeps both indexes in range.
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
  // The pattern string and the shortcut come from the same parts as the expression, so a change in
  // how parts become an expression must be carried over to make_shortcut.
  Component component{generate_pattern_string(*parts, options), std::move(regex.value()),
                      std::move(generated.names), false, make_shortcut(*parts, options)};
  // Only parts of type Regexp count; a full wildcard does not set the flag.
  component.has_regexp_groups = std::any_of(
      parts->begin(), parts->end(), [](const Part& part) { return part.type == PartType::Regexp; });
  return component;
}

// Tries each scheme against the compiled matcher instead of comparing pattern text, so "http{s}?"
// counts through "http".
bool matches_special_scheme(const Component& protocol) {
  static constexpr std::string_view kSpecial[] = {"ftp", "file", "http", "https", "ws", "wss"};
  return std::any_of(std::begin(kSpecial), std::end(kSpecial),
                     [&](std::string_view scheme) { return protocol.test(scheme); });
}

}  // namespace platform::urlpattern::detail

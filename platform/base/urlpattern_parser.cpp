// Copyright Tolvaro. The pattern parser of the URL Pattern standard and the generation of the
// regular expression and of the normalised pattern text from its part list.
#include "platform/base/urlpattern_parser.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "platform/base/urlpattern_tokenizer.h"

namespace platform::urlpattern::detail {
namespace {

// Turns pattern text into a list of parts, then turns such a list into a regular expression or
// back into pattern text. parse_pattern_string() tokenizes the input and hands the tokens to a
// PatternParser, whose step() gathers literal characters in a pending buffer and flushes it as one
// fixed-text part whenever a group starts or the input ends. The two generators walk the finished
// list without changing it. They rebuild the wildcard expressions from the options, so they need
// the same PatternOptions that the list was parsed with.
constexpr std::string_view kFullWildcard = ".*";

// One or more characters other than the delimiter, taken lazily. The delimiter is escaped because
// it lands inside a class: "/" gives "[^\/]+?". With an empty delimiter the class excludes
// nothing.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

const char* modifier_text(Modifier modifier) {
  switch (modifier) {
    case Modifier::ZeroOrMore:
      return "*";
    case Modifier::Optional:
      return "?";
    case Modifier::OneOrMore:
      return "+";
    case Modifier::None:
      break;
  }
  return "";
}

constexpr size_t kMaxGroups = 65535;

// Holds the state of a single parse. Tokens are consumed strictly left to right through index_,
// and the first error recorded ends the parse.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run();

 private:
  // Returns null and leaves index_ alone on a mismatch, so callers can probe for one type after
  // another. The returned pointers stay valid during the parse because tokens_ is not modified
  // after construction.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::OtherModifier)) return token;
    return try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* token = try_consume(TokenType::Regexp);
    if (name == nullptr && token == nullptr) token = try_consume(TokenType::Asterisk);
    return token;
  }
  // The index is clamped so that the message can still name the last token when all have been
  // consumed. step() runs only while a token is left, so tokens_ is not empty here.
  bool consume_required(TokenType type) {
    if (try_consume(type) != nullptr) return true;
    const Token& token = tokens_[std::min(index_, tokens_.size() - 1)];
    fail(token.type == TokenType::End
             ? std::string("invalid URL pattern: unexpected end of pattern")
             : "invalid URL pattern: unexpected \"" + std::string(token.value) + "\" at offset " +
                   std::to_string(token.index));
    return false;
  }
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::Char);
      if (token == nullptr) token = try_consume(TokenType::EscapedChar);
      if (token == nullptr) return result;
      result += token->value;
    }
  }
  std::optional<std::string> encode(std::string_view text) {
    auto encoded = encode_(text);
    if (!encoded) {
      fail(encoded.message());
      return std::nullopt;
    }
    return std::move(encoded.value());
  }
  // Keeps the first error; later ones do not replace it.
  void fail(std::string message) {
    if (!error_) error_ = make_error(std::move(message));
  }

  bool maybe_add_part_from_pending_fixed_value();
  bool add_part(std::string_view prefix, const Token* name, const Token* regexp_or_wildcard,
                std::string_view suffix, const Token* modifier);
  bool step();

  std::vector<Token> tokens_;
  // Both references are borrowed from the caller and must outlive the parser.
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  // Literal text not yet encoded. It may collect several characters and unmodified brace groups
  // before it becomes one part.
  std::string pending_fixed_value_;
  size_t index_ = 0;
  int next_numeric_name_ = 0;
  std::unordered_set<std::string> names_;  // of the parts so far
  std::optional<Error> error_;
};

// Call once: the parts are moved out at the end. Consuming the End token makes step() return true,
// and the loop then stops because no token is left.
Result<std::vector<Part>> PatternParser::run() {
  while (index_ < tokens_.size() && !error_) {
    if (!step()) break;
  }
  if (error_) return *error_;
  return std::move(parts_);
}

// One round of the parser's main loop; false once the parse has failed or ended.
bool PatternParser::step() {
  // The character is taken before looking for a group because it may be that group's prefix. With
  // the prefix "/", the text "/:id" yields the character "/" and the name "id" in a single round.
  const Token* char_token = try_consume(TokenType::Char);
  const Token* name = try_consume(TokenType::Name);
  const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name);
  if (name != nullptr || regexp_or_wildcard != nullptr) {
    std::string prefix = char_token != nullptr ? std::string(char_token->value) : "";
    // Only the configured prefix character binds to the group. In "a:id" the "a" joins the pending
    // text instead, and must do so before the flush below so that it comes out ahead of the group.
    if (!prefix.empty() && prefix != options_.prefix) {
      pending_fixed_value_ += prefix;
      prefix.clear();
    }
    if (!maybe_add_part_from_pending_fixed_value()) return false;
    const Token* modifier = try_consume_modifier();
    return add_part(prefix, name, regexp_or_wildcard, "", modifier);
  }
  // An escaped character is consumed only here, so it never becomes a prefix: "\/:id" keeps its
  // slash as fixed text.
  const Token* fixed = char_token != nullptr ? char_token : try_consume(TokenType::EscapedChar);
  if (fixed != nullptr) {
    pending_fixed_value_ += fixed->value;
    return true;
  }
  if (try_consume(TokenType::Open) != nullptr) {
    // In "{/x:id-y}?" the prefix is "/x" and the suffix "-y". Neither has to equal the configured
    // prefix, unlike the form without braces.
    const std::string prefix = consume_text();
    const Token* group_name = try_consume(TokenType::Name);
    const Token* group_regexp = try_consume_regexp_or_wildcard(group_name);
    const std::string suffix = consume_text();
    // A group holds at most one name or expression, so "{:a:b}" and a nested "{a{b}}" fail here.
    if (!consume_required(TokenType::Close)) return false;
    const Token* modifier = try_consume_modifier();
    return add_part(prefix, group_name, group_regexp, suffix, modifier);
  }
  // Reached when no construct starts at the current token. That is either the end, where the
  // remaining text is flushed, or a misplaced token such as the "?" in "a?", which is reported as
  // unexpected.
  if (!maybe_add_part_from_pending_fixed_value()) return false;
  return consume_required(TokenType::End);
}

// Encodes the whole run of text at once, so the callback sees "users" and not five single letters.
// Adds nothing when no text is pending.
bool PatternParser::maybe_add_part_from_pending_fixed_value() {
  if (pending_fixed_value_.empty()) return true;
  auto encoded = encode(pending_fixed_value_);
  if (!encoded) return false;
  pending_fixed_value_.clear();
  parts_.push_back(Part{PartType::FixedText, std::move(*encoded), Modifier::None, "", "", ""});
  return true;
}

Modifier modifier_of(const Token* token) {
  if (token == nullptr) return Modifier::None;
  if (token->value == "?") return Modifier::Optional;
  if (token->value == "*") return Modifier::ZeroOrMore;
  return Modifier::OneOrMore;
}

bool PatternParser::add_part(std::string_view prefix, const Token* name,
                             const Token* regexp_or_wildcard, std::string_view suffix,
                             const Token* modifier_token) {
  const Modifier modifier = modifier_of(modifier_token);
  // Braces without a modifier have no effect on plain text, so the text joins its surroundings:
  // "x{abc}y" becomes the single part "xabcy".
  if (name == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::None) {
    pending_fixed_value_ += prefix;
    return true;
  }
  // Needed for brace groups, which arrive with earlier text still pending. For groups without
  // braces step() has already flushed, and this does nothing.
  if (!maybe_add_part_from_pending_fixed_value()) return false;
  if (name == nullptr && regexp_or_wildcard == nullptr) {
    // A group of plain text with a modifier, like "{abc}?". The suffix is always empty here,
    // since consume_text() took all the text before the closing brace.
    if (prefix.empty()) return true;
    auto encoded = encode(prefix);
    if (!encoded) return false;
    parts_.push_back(Part{PartType::FixedText, std::move(*encoded), modifier, "", "", ""});
    return true;
  }
  // A bare ":id" gets the segment wildcard, "*" gets ".*", and "(\d+)" gets its own text.
  std::string regexp_value;
  if (regexp_or_wildcard == nullptr) {
    regexp_value = segment_wildcard_;
  } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
    regexp_value = kFullWildcard;
  } else {
    regexp_value = regexp_or_wildcard->value;
  }
  PartType type = PartType::Regexp;
  // Compares the expression text, not how it was written, so "(.*)" and "*" give the same part
  // type. The value is cleared because the type alone determines it.
  if (regexp_value == segment_wildcard_) {
    type = PartType::SegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcard) {
    type = PartType::FullWildcard;
    regexp_value.clear();
  }
  std::string part_name;
  if (name != nullptr) {
    part_name = name->value;
  } else {
    part_name = std::to_string(next_numeric_name_++);
  }
  // Every group becomes a capture group of the expression, and PCRE2 takes at most 65535; the
  // parse stops there instead of failing only after the whole text.
  if (names_.size() >= kMaxGroups) {
    fail("invalid URL pattern: more than " + std::to_string(kMaxGroups) + " groups");
    return false;
  }
  // A set keeps the check linear in the number of groups.
  if (!names_.insert(part_name).second) {
    fail("invalid URL pattern: duplicate group name \"" + part_name + "\"");
    return false;
  }
  auto encoded_prefix = encode(prefix);
  if (!encoded_prefix) return false;
  auto encoded_suffix = encode(suffix);
  if (!encoded_suffix) return false;
  parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(part_name),
                        std::move(*encoded_prefix), std::move(*encoded_suffix)});
  return true;
}

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(input, Policy::Strict);
  if (!tokens) return tokens.error();
  // The encoding callback must see an empty text as empty without being called for it: the
  // standard calls it for empty prefixes and suffixes, and every callback returns "" for "".
  const EncodingCallback guarded = [&encode](std::string_view text) -> Result<std::string> {
    if (text.empty()) return std::string();
    return encode(text);
  };
  // The parser keeps a reference to the guarded callback, which is valid because run() finishes
  // before this function returns.
  return PatternParser(std::move(tokens.value()), options, guarded).run();
}

// Works on bytes. The escaped characters are all ASCII, so the bytes of a multi-byte UTF-8
// character are never split by a backslash. "/a.b" becomes "\/a\.b".
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// Escapes only what has a meaning in pattern text, so "/" and "." stay as they are while "a?b"
// becomes "a\?b".
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

namespace {

// Appends one capture around the value. For a repeated part the capture encloses the whole
// repetition, because a group repeated directly would keep only its last round.
void append_capturing_part(std::string& result, const Part& part, const std::string& value) {
  const std::string modifier = modifier_text(part.modifier);
  const bool single = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
  if (part.prefix.empty() && part.suffix.empty()) {
    if (single) {
      result += "(" + value + ")" + modifier;
    } else {
      result += "((?:" + value + ")" + modifier + ")";
    }
    return;
  }
  const std::string prefix = escape_regexp_string(part.prefix);
  const std::string suffix = escape_regexp_string(part.suffix);
  if (single) {
    result += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier;
    return;
  }
  // Suffix and prefix separate the rounds inside the capture, while the outermost ones stay
  // outside it. For "/:p+" the subject "/a/b/c" captures "a/b/c".
  result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
            suffix + ")";
  if (part.modifier == Modifier::ZeroOrMore) result += "?";
}

}  // namespace

// Pushes one name for each capturing part, in the order the captures are appended. With the
// pathname options "/users/:id" gives "^\/users(?:\/([^\/]+?))$" and the names {"id"}.
RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts,
                                         const PatternOptions& options) {
  RegexpAndNames out;
  out.regexp = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        out.regexp += escape_regexp_string(part.value);
      } else {
        out.regexp += "(?:" + escape_regexp_string(part.value) + ")" + modifier_text(part.modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      value = kFullWildcard;
    }
    append_capturing_part(out.regexp, part, value);
  }
  out.regexp += "$";
  return out;
}

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Comparing bytes is enough, since a complete UTF-8 sequence cannot match in the middle of another
// character. An empty code point gives false, so options without a prefix never ask for grouping
// on this ground.
bool last_code_point_is(std::string_view text, std::string_view cp) {
  return !cp.empty() && text.size() >= cp.size() && text.substr(text.size() - cp.size()) == cp;
}

// Decides whether the part must be written in braces for the text to parse back into the same
// parts.
bool needs_grouping(const Part& part, const Part* previous, const Part* next,
                    const PatternOptions& options, bool custom_name) {
  if (!part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix)) {
    return true;
  }
  // A name directly followed by text that could continue the name needs braces to end it.
  if (custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None &&
      next != nullptr && next->prefix.empty() && next->suffix.empty()) {
    if (next->type == PartType::FixedText) {
      if (is_valid_name_code_point(first_code_point(next->value), false)) return true;
    } else if (!next->name.empty() && is_ascii_digit(next->name[0])) {
      // An unnamed neighbour is written as "(...)" or "*", which would be read as this name's own
      // expression or modifier.
      return true;
    }
  }
  // Without braces, a prefix character at the end of the previous text would be taken as
  // this part's prefix when the pattern text is parsed again.
  return part.prefix.empty() && previous != nullptr && previous->type == PartType::FixedText &&
         last_code_point_is(previous->value, options.prefix);
}

void append_pattern_part(std::string& result, const Part& part, const Part* previous,
                         const Part* next, const PatternOptions& options) {
  // Generated names are decimal numbers, so a leading digit marks a group that had no name in the
  // pattern.
  const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
  const bool grouping = needs_grouping(part, previous, next, options, custom_name);
  if (grouping) result += "{";
  result += escape_pattern_string(part.prefix);
  if (custom_name) result += ":" + part.name;
  if (part.type == PartType::Regexp) {
    result += "(" + part.value + ")";
  } else if (part.type == PartType::SegmentWildcard && !custom_name) {
    // Written out in full because an unnamed segment wildcard has no shorthand; add_part()
    // recognises this exact text and restores the type.
    result += "(" + segment_wildcard_regexp(options) + ")";
  } else if (part.type == PartType::FullWildcard) {
    // A bare "*" is used only where it cannot be taken as a modifier of the previous part. After
    // "(\d+)" it would be one, so "(.*)" is written; after "(\d+)?" the modifier is already there
    // and "*" starts a new wildcard.
    if (!custom_name &&
        (previous == nullptr || previous->type == PartType::FixedText ||
         previous->modifier != Modifier::None || grouping || !part.prefix.empty())) {
      result += "*";
    } else {
      result += "(" + std::string(kFullWildcard) + ")";
    }
  }
  // The backslash ends the name: a name "id" with the suffix "x" is written "{:id\x}", as "{:idx}"
  // would name the group "idx". Other part types have a closing parenthesis between the name and
  // the suffix.
  if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
      is_valid_name_code_point(first_code_point(part.suffix), false)) {
    result += "\\";
  }
  result += escape_pattern_string(part.suffix);
  if (grouping) result += "}";
  // Comes after the closing brace so that it applies to prefix and suffix too.
  result += modifier_text(part.modifier);
}

}  // namespace

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        // Fixed text can carry a modifier only as a brace group, so the braces are required here.
        result += "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
      }
      continue;
    }
    append_pattern_part(result, part, previous, next, options);
  }
  return result;
}

}  // namespace platform::urlpattern::detail

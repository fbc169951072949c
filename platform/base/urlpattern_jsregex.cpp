// Copyright Tolvaro. Translation of JavaScript regular expressions ("v" flag) into PCRE2 syntax.
//
// The URL Pattern standard compiles its expressions as JavaScript regular expressions; user
// patterns may carry expressions of their own in "(...)" groups. PCRE2 reads most of that syntax
// the same way, but not all of it, so every construct is parsed here and written out again in a
// form whose PCRE2 meaning equals the JavaScript one:
// - "." excludes exactly the JavaScript line terminators; \d \w \s and \b are the JavaScript
//   (ASCII, resp. JavaScript white space) sets, not PCRE2's Unicode ones; \v is U+000B.
// - Character classes follow the "v" flag: nested classes, "--" and "&&" become lookaheads
//   that test the same code point, \q{...} strings and properties of strings (\p{RGI_Emoji},
//   from ICU's tables) become alternatives, longest first; set operations keep or drop them.
// - Under the "i" flag a property escape takes every case form of its members (from ICU), since
//   PCRE2's \p{...} ignores case-insensitive matching. The "m" and "s" modifiers of a group
//   change what "^", "$" and "." become inside it.
// - A back-reference stands in a group of its own, which makes PCRE2's JIT repeat a reference
//   to a group that took no part as the empty text it matches.
// - A capture group under a quantifier that allows zero repetitions gets a callout that rejects
//   an empty repetition, since JavaScript never lets such a repetition match the empty text
//   (so "(.*)?" leaves its group undefined at the end of the input, as the standard expects).
// - Named groups become numbered groups (their names take no part in a URL pattern's result), and
//   "\k<name>" a reference to that number.
// - Syntax that JavaScript rejects with the "v" flag (unknown escapes, lone braces, quantified
//   assertions, ...) is rejected here too, even where PCRE2 would accept it.
// - Groups, lookarounds and classes may nest kMaxNesting deep. The translation recurses once per
//   level, so deeper input fails with an error instead of running out of stack.
//
// What PCRE2 cannot match as JavaScript means it, and is therefore refused with an error:
// - a lookbehind whose alternatives are not all of one fixed length ("(?<=a+)b"): PCRE2 10.42
//   matches only those;
// - a lone surrogate ("\uD800"): the subjects are UTF-8, which cannot hold one;
// - one group name in two alternatives ("(?<n>a)|(?<n>b)"): the groups become numbered, and a
//   number cannot stand for whichever of the two took part.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "platform/base/urlpattern_properties.h"
#include "platform/base/urlpattern_regex.h"
#include "platform/base/urlpattern_tokenizer.h"

namespace platform::urlpattern::detail {
namespace {

constexpr char32_t kEnd = 0xFFFFFFFF;
// JavaScript engines allow deeper nesting, but no URL pattern needs it, and PCRE2 stops at 250
// levels of its own (the translation adds a level here and there).
constexpr int kMaxNesting = 100;
constexpr const char* kDigits = "0-9";
constexpr const char* kWord = "A-Za-z0-9_";
constexpr const char* kSpace =
    "\\x{09}-\\x{0D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}";
constexpr const char* kDot = "[^\\x{0A}\\x{0D}\\x{2028}\\x{2029}]";
constexpr const char* kAnyCodePoint = "[\\s\\S]";
// "^" and "$" under the "m" flag: at the ends of the text or next to a line terminator.
constexpr const char* kLineStart = "(?:^|(?<=[\\x{0A}\\x{0D}\\x{2028}\\x{2029}]))";
constexpr const char* kLineEnd = "(?:$|(?=[\\x{0A}\\x{0D}\\x{2028}\\x{2029}]))";
constexpr const char* kWordBoundary =
    "(?:(?<=[A-Za-z0-9_])(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?=[A-Za-z0-9_]))";
constexpr const char* kNotWordBoundary =
    "(?:(?<=[A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<![A-Za-z0-9_])(?![A-Za-z0-9_]))";

bool is_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
uint32_t hex_value(char32_t c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}
bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
// Whether `c` is one of the ASCII characters of `set`.
bool in(const char* set, char32_t c) {
  return c != 0 && c < 0x80 && std::strchr(set, static_cast<int>(c)) != nullptr;
}
bool is_syntax_char(char32_t c) {
  return in("^$\\.*+?()[]{}|", c);
}

std::string literal(char32_t cp) {
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || is_digit(cp) || cp == '_') {
    return std::string(1, static_cast<char>(cp));
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(cp));
  return buffer;
}

// The members of a character class: code points (kept as PCRE2 class items, or as
// stand-alone expressions that match one code point) and strings from \q{...}.
struct ClassSet {
  std::string flat;
  std::vector<std::string> alternatives;
  std::vector<std::u32string> strings;

  bool is_flat() const { return alternatives.empty() && strings.empty(); }
  void add(ClassSet&& other) {
    flat += other.flat;
    for (auto& a : other.alternatives) alternatives.push_back(std::move(a));
    for (auto& s : other.strings) strings.push_back(std::move(s));
  }
  // A stand-alone expression matching one member; longer strings are tried first, as
  // JavaScript does.
  std::string emit() const {
    if (is_flat()) return flat.empty() ? "(?!)" : "[" + flat + "]";
    if (flat.empty() && strings.empty() && alternatives.size() == 1) return alternatives[0];
    std::vector<std::u32string> sorted = strings;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::string out = "(?:";
    bool first = true;
    auto bar = [&] {
      if (!first) out += "|";
      first = false;
    };
    for (const auto& s : sorted) {
      bar();
      for (char32_t cp : s) out += literal(cp);
    }
    if (!flat.empty()) bar(), out += "[" + flat + "]";
    for (const auto& a : alternatives) bar(), out += a;
    return out + ")";
  }
};

// A back-reference in a group of its own: PCRE2's JIT lets a quantified "\g{n}" to a group that
// took no part match nothing at all, where it should match the empty text as often as asked.
std::string backreference(uint32_t group) {
  return "(?:\\g{" + std::to_string(group) + "})";
}

ClassSet single(std::string expression) {
  ClassSet set;
  set.alternatives.push_back(std::move(expression));
  return set;
}

class Translator {
 public:
  Translator(std::string_view source, bool ignore_case) {
    flags_.ignore_case = ignore_case;
    for (size_t i = 0; i < source.size();) {
      size_t len = 0;
      text_ += decode_utf8(source, i, len);
      i += len;
    }
  }

  Result<Translation> run() {
    if (!collect_group_names()) return make_error(*error_);
    std::string out;
    if (disjunction(out) && pos_ < text_.size()) fail("unmatched ')'");
    if (!error_ && max_backreference_ > captures_) fail("invalid back reference");
    if (error_) return make_error(*error_);
    return Translation{std::move(out), captures_, uses_callouts_};
  }

 private:
  // The flags in force where the translation stands; modifier groups change them for their
  // contents.
  struct Flags {
    bool ignore_case = false;
    bool multiline = false;
    bool dot_all = false;
  };

  char32_t peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : kEnd;
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  bool collect_group_names();
  bool group_name(std::string& name);
  bool enter();
  void leave() { --depth_; }
  bool disjunction(std::string& out);
  bool term(std::string& out);
  bool assertion(std::string& out, bool& is_assertion);
  bool atom(std::string& atom, int& capture);
  bool no_quantifier();
  bool group(std::string& atom, int& capture);
  bool modifiers(std::string& atom, Flags& inner);
  bool quantifier(std::string& text, uint32_t& min);
  bool atom_escape(std::string& atom);
  bool character_escape(char32_t c, char32_t& cp);
  bool unicode_escape(char32_t& cp);
  bool property(bool negated, ClassSet& set);
  bool character_class(ClassSet& set);
  bool class_contents(ClassSet& set);
  bool class_operand(ClassSet& set, std::optional<char32_t>& single_char);
  bool class_character(char32_t& cp);
  bool class_strings(ClassSet& set);
  bool class_escape(char32_t c, ClassSet& set);

  std::u32string text_;
  size_t pos_ = 0;
  uint32_t captures_ = 0;
  uint32_t max_backreference_ = 0;
  std::map<std::string, uint32_t> group_numbers_;  // of the named groups
  int depth_ = 0;
  Flags flags_;
  bool uses_callouts_ = false;
  std::optional<std::string> error_;
};

// Numbers the named groups before the translation, since "\k<name>" may come before its group.
// Capture groups are counted the way the translation counts them: every "(" that is not "(?"
// and every "(?<" that is not a lookbehind, outside classes and escapes.
bool Translator::collect_group_names() {
  uint32_t count = 0;
  int class_depth = 0;
  for (pos_ = 0; pos_ < text_.size(); ++pos_) {
    const char32_t c = text_[pos_];
    if (c == '\\') {
      ++pos_;
    } else if (c == '[') {
      ++class_depth;
    } else if (c == ']' && class_depth > 0) {
      --class_depth;
    } else if (c == '(' && class_depth == 0) {
      if (peek(1) != '?') {
        ++count;
      } else if (peek(2) == '<' && peek(3) != '=' && peek(3) != '!') {
        pos_ += 3;
        std::string name;
        if (!group_name(name)) return false;
        if (!group_numbers_.emplace(name, ++count).second) {
          return fail("duplicate capture group name");
        }
        --pos_;
      }
    }
  }
  pos_ = 0;
  return true;
}

// A group name after "(?<" or "\\k<", up to and with the ">".
bool Translator::group_name(std::string& name) {
  name.clear();
  for (bool first = true; peek() != '>'; first = false) {
    const char32_t c = peek();
    if (c == kEnd || !is_valid_name_code_point(c, first)) return fail("invalid capture group name");
    append_utf8(name, c);
    ++pos_;
  }
  ++pos_;
  return !name.empty() || fail("invalid capture group name");
}

bool Translator::enter() {
  if (++depth_ > kMaxNesting) {
    return fail("groups and classes nest more than " + std::to_string(kMaxNesting) + " deep");
  }
  return true;
}

bool Translator::disjunction(std::string& out) {
  for (;;) {
    while (peek() != kEnd && peek() != '|' && peek() != ')') {
      if (!term(out)) return false;
    }
    if (!eat('|')) return true;
    out += '|';
  }
}

bool Translator::no_quantifier() {
  const char32_t c = peek();
  if (c == '*' || c == '+' || c == '?' || c == '{') return fail("nothing to repeat");
  return true;
}

bool Translator::term(std::string& out) {
  bool is_assertion = false;
  if (!assertion(out, is_assertion)) return false;
  if (is_assertion) return no_quantifier();
  std::string atom_text;
  int capture = -1;
  if (!atom(atom_text, capture)) return false;
  std::string quantifier_text;
  uint32_t min = 1;
  if (!quantifier(quantifier_text, min)) return false;
  if (capture >= 0 && !quantifier_text.empty() && min == 0) {
    // Reject an empty repetition of the group, as JavaScript does (see the file comment).
    out += "(?:" + atom_text + "(?C\"" + std::to_string(capture) + "\"))";
    uses_callouts_ = true;
  } else {
    out += atom_text;
  }
  out += quantifier_text;
  return true;
}

// ^, $, \b, \B and the lookarounds, which JavaScript does not let a quantifier follow.
bool Translator::assertion(std::string& out, bool& is_assertion) {
  const char32_t c = peek();
  is_assertion = true;
  if (c == '^' || c == '$') {
    ++pos_;
    if (!flags_.multiline) {
      out += static_cast<char>(c);
    } else {
      out += c == '^' ? kLineStart : kLineEnd;
    }
    return true;
  }
  if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
    out += peek(1) == 'b' ? kWordBoundary : kNotWordBoundary;
    pos_ += 2;
    return true;
  }
  const bool lookahead = c == '(' && peek(1) == '?' && (peek(2) == '=' || peek(2) == '!');
  const bool lookbehind =
      c == '(' && peek(1) == '?' && peek(2) == '<' && (peek(3) == '=' || peek(3) == '!');
  if (!lookahead && !lookbehind) {
    is_assertion = false;
    return true;
  }
  const size_t length = lookahead ? 3 : 4;
  for (size_t i = 0; i < length; ++i) out += static_cast<char>(text_[pos_ + i]);
  pos_ += length;
  if (!enter() || !disjunction(out)) return false;
  leave();
  if (!eat(')')) return fail("unterminated group");
  out += ')';
  return true;
}

// One atom; `capture` receives the group number when the atom is a capture group.
bool Translator::atom(std::string& atom, int& capture) {
  const char32_t c = peek();
  if (c == '(') return group(atom, capture);
  if (c == '[') {
    ++pos_;
    ClassSet set;
    if (!character_class(set)) return false;
    atom = set.emit();
    return true;
  }
  if (c == '\\') {
    ++pos_;
    return atom_escape(atom);
  }
  if (c == '*' || c == '+' || c == '?') return fail("nothing to repeat");
  if (c == '{' || c == '}') return fail("lone quantifier brackets");
  if (c == ']') return fail("lone ']'");
  ++pos_;
  atom = c != '.' ? literal(c) : std::string(flags_.dot_all ? kAnyCodePoint : kDot);
  return true;
}

bool Translator::group(std::string& atom, int& capture) {
  ++pos_;  // "("
  Flags inner = flags_;
  if (eat('?')) {
    if (eat(':')) {
      atom = "(?:";
    } else if (eat('<')) {
      std::string name;
      if (!group_name(name)) return false;
      capture = static_cast<int>(++captures_);
      atom = "(";
    } else if (!modifiers(atom, inner)) {
      return false;
    }
  } else {
    capture = static_cast<int>(++captures_);
    atom = "(";
  }
  const Flags outer = flags_;
  flags_ = inner;
  if (!enter() || !disjunction(atom)) return false;
  leave();
  flags_ = outer;
  if (!eat(')')) return fail("unterminated group");
  atom += ')';
  return true;
}

// After "(?": the flags of a modifier group ("ims", "-i", "i-s", ...) and its ":". The "i" flag is
// handed on to PCRE2; "m" and "s" change what "^", "$" and "." are translated to.
bool Translator::modifiers(std::string& atom, Flags& inner) {
  std::string add, remove;
  for (std::string* side : {&add, &remove}) {
    while (peek() == 'i' || peek() == 'm' || peek() == 's') {
      const char flag = static_cast<char>(text_[pos_++]);
      if (add.find(flag) != std::string::npos || remove.find(flag) != std::string::npos) {
        return fail("repeated flag in modifier group");
      }
      *side += flag;
    }
    if (side == &add && !eat('-')) break;
  }
  if (!eat(':') || (add.empty() && remove.empty())) return fail("invalid group");
  for (char flag : add + remove) {
    bool& field = flag == 'i' ? inner.ignore_case : flag == 'm' ? inner.multiline : inner.dot_all;
    field = add.find(flag) != std::string::npos;
  }
  atom = "(?";
  if (add.find('i') != std::string::npos) atom += "i";
  if (remove.find('i') != std::string::npos) atom += "-i";
  atom += ":";
  return true;
}

bool Translator::quantifier(std::string& text, uint32_t& min) {
  const char32_t c = peek();
  if (c == '*' || c == '+' || c == '?') {
    ++pos_;
    text = static_cast<char>(c);
    min = c == '+' ? 1 : 0;
  } else if (c == '{') {
    ++pos_;
    auto number = [this](uint64_t& value) {
      if (!is_digit(peek())) return false;
      value = 0;
      while (is_digit(peek()))
        value = std::min<uint64_t>(value * 10 + (text_[pos_++] - '0'), 1u << 30);
      return true;
    };
    uint64_t low = 0, high = 0;
    if (!number(low)) return fail("incomplete quantifier");
    text = "{" + std::to_string(low);
    bool bounded = true;
    if (eat(',')) {
      text += ",";
      bounded = number(high);
      if (bounded) text += std::to_string(high);
    } else {
      high = low;
    }
    if (!eat('}')) return fail("incomplete quantifier");
    text += "}";
    if (bounded && high < low) return fail("numbers out of order in {} quantifier");
    if (low > 65535 || (bounded && high > 65535)) return fail("quantifier bound too large");
    min = static_cast<uint32_t>(low);
  } else {
    return true;
  }
  if (eat('?')) text += '?';
  return no_quantifier();
}

bool Translator::atom_escape(std::string& atom) {
  const char32_t c = peek();
  if (c == kEnd) return fail("\\ at end of pattern");
  ++pos_;
  switch (c) {
    case 'd':
      atom = std::string("[") + kDigits + "]";
      return true;
    case 'D':
      atom = std::string("[^") + kDigits + "]";
      return true;
    case 'w':
      atom = std::string("[") + kWord + "]";
      return true;
    case 'W':
      atom = std::string("[^") + kWord + "]";
      return true;
    case 's':
      atom = std::string("[") + kSpace + "]";
      return true;
    case 'S':
      atom = std::string("[^") + kSpace + "]";
      return true;
    case 'p':
    case 'P': {
      ClassSet set;
      if (!property(c == 'P', set)) return false;
      atom = set.emit();
      return true;
    }
    case 'k': {
      std::string name;
      if (!eat('<') || !group_name(name)) return fail("invalid named reference");
      const auto number = group_numbers_.find(name);
      if (number == group_numbers_.end()) return fail("invalid named reference");
      atom = backreference(number->second);
      return true;
    }
    default:
      break;
  }
  if (c >= '1' && c <= '9') {
    uint32_t n = c - '0';
    while (is_digit(peek())) n = std::min<uint32_t>(n * 10 + (text_[pos_++] - '0'), 1u << 20);
    max_backreference_ = std::max(max_backreference_, n);
    atom = backreference(n);
    return true;
  }
  char32_t cp = 0;
  if (!character_escape(c, cp)) return fail("invalid escape");
  atom = literal(cp);
  return true;
}

// The escapes that stand for one code point, outside and inside classes. `c` follows the "\".
bool Translator::character_escape(char32_t c, char32_t& cp) {
  switch (c) {
    case 'f':
      return cp = 0x0C, true;
    case 'n':
      return cp = 0x0A, true;
    case 'r':
      return cp = 0x0D, true;
    case 't':
      return cp = 0x09, true;
    case 'v':
      return cp = 0x0B, true;
    case 'c': {
      const char32_t letter = peek();
      if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return false;
      ++pos_;
      return cp = letter % 32, true;
    }
    case '0':
      if (is_digit(peek())) return false;
      return cp = 0, true;
    case 'x':
      if (!is_hex(peek()) || !is_hex(peek(1))) return false;
      cp = hex_value(peek()) * 16 + hex_value(peek(1));
      pos_ += 2;
      return true;
    case 'u':
      return unicode_escape(cp);
    default:
      if (is_syntax_char(c) || c == '/') return cp = c, true;
      return false;
  }
}

// After "\\u": four hex digits (a surrogate pair as two escapes), or hex digits in braces.
bool Translator::unicode_escape(char32_t& cp) {
  if (eat('{')) {
    cp = 0;
    size_t digits = 0;
    while (is_hex(peek())) {
      cp = std::min<char32_t>(cp * 16 + hex_value(text_[pos_++]), 0x110000);
      ++digits;
    }
    if (digits == 0 || !eat('}') || cp > 0x10FFFF) return false;
  } else {
    auto four = [this](char32_t& value, size_t at) {
      for (size_t i = 0; i < 4; ++i) {
        if (!is_hex(peek(at + i))) return false;
      }
      value = 0;
      for (size_t i = 0; i < 4; ++i) value = value * 16 + hex_value(peek(at + i));
      return true;
    };
    if (!four(cp, 0)) return false;
    pos_ += 4;
    char32_t trail = 0;
    if (cp >= 0xD800 && cp <= 0xDBFF && peek() == '\\' && peek(1) == 'u' && four(trail, 2) &&
        trail >= 0xDC00 && trail <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (trail - 0xDC00);
      pos_ += 6;
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return fail("lone surrogates are not supported");
  return true;
}

bool Translator::property(bool negated, ClassSet& set) {
  if (!eat('{')) return fail("invalid property name");
  std::string name, value;
  bool has_value = false;
  for (char32_t c = peek(); c != '}'; c = peek()) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
    if (c == '=' && !has_value) {
      has_value = true;
    } else if (!word) {
      return fail("invalid property name");
    } else {
      (has_value ? value : name) += static_cast<char>(c);
    }
    ++pos_;
  }
  ++pos_;  // "}"
  const auto given = has_value ? std::optional<std::string_view>(value) : std::nullopt;
  const bool of_strings = !has_value && is_string_property(name);
  if (of_strings && negated) return fail("negated property of strings");
  if (of_strings || flags_.ignore_case) {
    auto members = property_members(name, given, negated, flags_.ignore_case);
    if (!members) return fail(members.message());
    for (const auto& [lo, hi] : members->ranges) {
      set.flat += lo == hi ? literal(lo) : literal(lo) + "-" + literal(hi);
    }
    for (auto& string : members->strings) set.strings.push_back(std::move(string));
    return true;
  }
  auto translated = pcre2_property(name, given, negated);
  if (!translated) return fail(translated.message());
  set.flat += translated.value();
  return true;
}

// After "[". Reads the class up to and with its "]".
bool Translator::character_class(ClassSet& set) {
  const bool negated = eat('^');
  ClassSet contents;
  if (!enter() || !class_contents(contents)) return false;
  leave();
  if (!eat(']')) return fail("unterminated character class");
  if (!negated) {
    set = std::move(contents);
    return true;
  }
  if (!contents.strings.empty()) return fail("negated character class may contain strings");
  if (contents.is_flat()) {
    set = single(contents.flat.empty() ? std::string(kAnyCodePoint) : "[^" + contents.flat + "]");
  } else {
    set = single("(?:(?!" + contents.emit() + ")" + kAnyCodePoint + ")");
  }
  return true;
}

bool Translator::class_contents(ClassSet& set) {
  if (peek() == ']') return true;
  std::optional<char32_t> first_char;
  ClassSet first;
  if (!class_operand(first, first_char)) return false;
  const bool intersection = peek() == '&' && peek(1) == '&';
  const bool subtraction = peek() == '-' && peek(1) == '-';
  if (intersection || subtraction) {
    // Code points are tested with lookarounds; strings, which are few, are kept or dropped here.
    std::vector<std::u32string> strings = std::move(first.strings);
    std::string lookarounds;
    while ((intersection && peek() == '&' && peek(1) == '&') ||
           (subtraction && peek() == '-' && peek(1) == '-')) {
      pos_ += 2;
      if (intersection && peek() == '&') return fail("invalid set operation in character class");
      ClassSet operand;
      std::optional<char32_t> operand_char;
      if (!class_operand(operand, operand_char)) return false;
      std::erase_if(strings, [&](const std::u32string& s) {
        const bool in_operand =
            std::find(operand.strings.begin(), operand.strings.end(), s) != operand.strings.end();
        return intersection ? !in_operand : in_operand;
      });
      operand.strings.clear();
      lookarounds += (intersection ? "(?=" : "(?!") + operand.emit() + ")";
    }
    if (peek() != ']') return fail("invalid set operation in character class");
    first.strings.clear();
    set = single("(?:" + lookarounds + first.emit() + ")");
    set.strings = std::move(strings);
    return true;
  }
  set = std::move(first);
  while (peek() != ']' && peek() != kEnd) {
    if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
      return fail("invalid set operation in character class");
    }
    ClassSet operand;
    std::optional<char32_t> operand_char;
    if (!class_operand(operand, operand_char)) return false;
    set.add(std::move(operand));
  }
  return true;
}

// One operand of a class; a single character followed by "-" and another character makes a
// range. `single_char` is set when the operand is one plain character.
bool Translator::class_operand(ClassSet& set, std::optional<char32_t>& single_char) {
  const char32_t c = peek();
  if (c == '[') {
    ++pos_;
    return character_class(set);
  }
  if (c == '\\' && peek(1) == 'q' && peek(2) == '{') {
    pos_ += 3;
    return class_strings(set);
  }
  if (c == '\\' && in("dDsSwWpP", peek(1))) {
    const char32_t e = peek(1);
    pos_ += 2;
    return class_escape(e, set);
  }
  char32_t lo = 0;
  if (!class_character(lo)) return false;
  if (peek() == '-' && peek(1) != '-') {
    ++pos_;
    char32_t hi = 0;
    if (peek() == '[' || (peek() == '\\' && in("dDsSwWpPq", peek(1)))) {
      return fail("invalid character class range");
    }
    if (!class_character(hi)) return false;
    if (hi < lo) return fail("range out of order in character class");
    set.flat += literal(lo) + "-" + literal(hi);
    return true;
  }
  single_char = lo;
  set.flat += literal(lo);
  return true;
}

bool Translator::class_escape(char32_t c, ClassSet& set) {
  switch (c) {
    case 'd':
      set.flat += kDigits;
      return true;
    case 'w':
      set.flat += kWord;
      return true;
    case 's':
      set.flat += kSpace;
      return true;
    case 'D':
      set = single(std::string("[^") + kDigits + "]");
      return true;
    case 'W':
      set = single(std::string("[^") + kWord + "]");
      return true;
    case 'S':
      set = single(std::string("[^") + kSpace + "]");
      return true;
    default:
      return property(c == 'P', set);
  }
}

// A single character inside a class: plain, or escaped.
bool Translator::class_character(char32_t& cp) {
  const char32_t c = peek();
  if (c == kEnd) return fail("unterminated character class");
  ++pos_;
  if (c == '\\') {
    const char32_t e = peek();
    if (e == kEnd) return fail("\\ at end of pattern");
    ++pos_;
    if (e == 'b') return cp = 0x08, true;
    if (in("&-!#%,:;<=>@`~", e)) return cp = e, true;
    if (!character_escape(e, cp)) return fail("invalid escape in character class");
    return true;
  }
  if (in("()[]{}/-|", c)) {
    return fail("invalid character in character class");
  }
  if (in("&!#$%*+,.:;<=>?@^`~", c) && peek() == c) {
    return fail("invalid set operation in character class");
  }
  cp = c;
  return true;
}

// After "\q{": strings separated by "|", up to and with the "}".
bool Translator::class_strings(ClassSet& set) {
  std::u32string current;
  for (;;) {
    if (peek() == '}' || peek() == '|') {
      if (current.size() == 1) {
        set.flat += literal(current[0]);
      } else {
        set.strings.push_back(current);
      }
      current.clear();
      if (text_[pos_++] == '}') return true;
      continue;
    }
    char32_t cp = 0;
    if (!class_character(cp)) return false;
    current += cp;
  }
}

}  // namespace

Result<Translation> translate_js_regexp(std::string_view source, bool ignore_case) {
  return Translator(source, ignore_case).run();
}

}  // namespace platform::urlpattern::detail

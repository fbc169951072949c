// Copyright Tolvaro. Shell-style wildcard patterns over whole labels.
#include "platform/base/glob.h"

#include <utility>

#include "platform/base/utf8.h"

namespace platform::glob {
namespace {

using Scalars = std::vector<char32_t>;

// Decodes UTF-8 into scalar values. A byte that does not start a well-formed sequence becomes
// a value above U+10FFFF of its own, so it matches only the same byte (or `?`), never a
// character; pattern and label are decoded alike.
Scalars decode_all(std::string_view text) {
  Scalars out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto d = utf8::decode(text, i)) {
      out.push_back(d->scalar);
      i += d->length;
    } else {
      out.push_back(0x110000 + static_cast<unsigned char>(text[i]));
      ++i;
    }
  }
  return out;
}

}  // namespace

// One element of a compiled pattern. The compiler and the matcher live here as static members
// because the type is private to Pattern.
struct Pattern::Token {
  enum class Kind { kScalar, kAnyOne, kAnyRun, kSet };
  Kind kind = Kind::kScalar;
  char32_t scalar = 0;                                // kScalar
  bool negated = false;                               // kSet
  std::vector<std::pair<char32_t, char32_t>> ranges;  // kSet, inclusive bounds

  bool matches(char32_t c) const {
    if (kind == Kind::kAnyOne) return true;
    if (kind == Kind::kScalar) return c == scalar;
    for (const auto& [low, high] : ranges) {
      if (c >= low && c <= high) return !negated;
    }
    return negated;
  }

  static Result<std::vector<Token>> compile(const Scalars& p);
  static Result<std::size_t> bracket(const Scalars& p, std::size_t open, Token& out);
  static bool match(const std::vector<Token>& tokens, const Scalars& label);
};

// Reads the bracket expression that opens at p[open] into `out`; gives the index after its "]".
// A "]" right after "[" or "[!" is a member, as is a "-" that cannot form a range.
Result<std::size_t> Pattern::Token::bracket(const Scalars& p, std::size_t open, Token& out) {
  out.kind = Kind::kSet;
  std::size_t i = open + 1;
  if (i < p.size() && p[i] == '!') {
    out.negated = true;
    ++i;
  }
  for (std::size_t first = i; i < p.size(); ++i) {
    if (p[i] == ']' && i != first) return i + 1;
    char32_t low = p[i], high = p[i];
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      high = p[i + 2];
      i += 2;
      if (high < low) return make_error("invalid range in brackets: its end is below its start");
    }
    out.ranges.emplace_back(low, high);
  }
  return make_error("unclosed `[` in pattern");
}

Result<std::vector<Pattern::Token>> Pattern::Token::compile(const Scalars& p) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < p.size();) {
    Token t;
    if (p[i] == '*') {
      std::size_t run = 1;
      while (i + run < p.size() && p[i + run] == '*') ++run;
      bool component_start = i == 0 || p[i - 1] == '/';
      bool component_end = i + run == p.size() || p[i + run] == '/';
      if (run > 2 || (run == 2 && !(component_start && component_end))) {
        return make_error("`**` must be a whole component, between \"/\" or at an end");
      }
      i += run;
      // `*` already crosses "/", so a `**` component matches exactly what `*` matches.
      t.kind = Kind::kAnyRun;
    } else if (p[i] == '?') {
      t.kind = Kind::kAnyOne;
      ++i;
    } else if (p[i] == '[') {
      auto next = bracket(p, i, t);
      if (!next) return next.error();
      i = next.value();
    } else {
      t.scalar = p[i++];
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// Greedy matching that remembers only the latest `*`: when a later step fails, that `*` takes
// one more character and matching resumes after it. Backtracking to an earlier `*` is never
// needed, since the latest one can absorb whatever the earlier one would have, so the cost is
// at most (pattern length) x (label length) steps, whatever the number of stars.
bool Pattern::Token::match(const std::vector<Token>& tokens, const Scalars& label) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t p = 0, t = 0, star = kNone, resume = 0;
  while (t < label.size()) {
    if (p < tokens.size() && tokens[p].kind == Kind::kAnyRun) {
      star = p++;
      resume = t;
    } else if (p < tokens.size() && tokens[p].matches(label[t])) {
      ++p;
      ++t;
    } else if (star != kNone) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < tokens.size() && tokens[p].kind == Kind::kAnyRun) ++p;
  return p == tokens.size();
}

Result<Pattern> Pattern::compile(std::string_view text) {
  Pattern pattern;
  pattern.text_ = std::string(text);
  if (text.find_first_of("*?[") == std::string_view::npos) {
    pattern.literal_ = true;
    return pattern;
  }
  auto tokens = Token::compile(decode_all(text));
  if (!tokens) return tokens.error();
  pattern.tokens_ = std::make_shared<const std::vector<Token>>(std::move(tokens.value()));
  return pattern;
}

bool Pattern::matches(std::string_view label) const {
  // A default-constructed pattern has no tokens: it is the empty literal.
  if (literal_ || !tokens_) return label == text_;
  return Token::match(*tokens_, decode_all(label));
}

}  // namespace platform::glob

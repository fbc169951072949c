// Copyright Tolvaro. Tests of the label wildcard matcher.
#include "platform/base/glob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using platform::glob::Pattern;

namespace {

// A pattern that fails to compile records the failure and becomes the default Pattern, which
// matches only the empty label, so the remaining cases still run.
Pattern compiled(const std::string& text) {
  auto r = Pattern::compile(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.message());
  return r.ok() ? r.value() : Pattern();
}

TEST(Glob, Matching) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  const Case cases[] = {
      // Plain labels compare whole and case-sensitively.
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"", "", true},
      {"", "x", false},
      {"a]b", "a]b", true},
      {"a\\*", "a\\x", true},
      {"a\\*", "a*", false},
      // `*` crosses "/" and ".", also a leading ".".
      {"*", "", true},
      {"*", "mini-keypad", true},
      {"*", ".hidden/x.y", true},
      {"mini-*", "mini-keypad", true},
      {"mini-*", "mini-", true},
      {"mini-*", "main", false},
      {"*pad", "mini-keypad", true},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a/*", "a/b/c", true},
      {"*.*", "x.y", true},
      {"*.*", "xy", false},
      // `?` is exactly one scalar value, whatever its UTF-8 length.
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"?", "/", true},
      {"?", "\xc3\xa9", true},
      {"?", "\xf0\x9f\x98\x80", true},
      {"??", "\xc3\xa9", false},
      {"m??n", "main", true},
      {"caf?", "caf\xc3\xa9", true},
      // Bracket expressions.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "", false},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},
      {"[a-cx-z]", "y", true},
      {"[a-cx-z]", "m", false},
      {"[!a-z]", "A", true},
      {"[!a-z]", "q", false},
      {"[!a-z]", "", false},
      {"[]a]", "]", true},
      {"[!]a]", "]", false},
      {"[!]a]", "b", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[^a]", "^", true},
      {"[^a]", "b", false},
      {"[*?]", "?", true},
      {"[*?]", "x", false},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
      {"[\xc3\xa0-\xc3\xbf]", "e", false},
      {"[!e]", "\xc3\xa9", true},
      // `**` as a whole component matches any run.
      {"**", "", true},
      {"**", "a/b/c", true},
      {"a/**", "a/b/c", true},
      {"a/**", "b/c", false},
      {"**/c", "a/b/c", true},
      {"**/c", "c", false},
      {"a/**/c", "a/b/x/c", true},
      {"a/**/c", "a//c", true},
      // Bytes that are not UTF-8 are characters of their own.
      {"a?", "a\xff", true},
      {"a\xff*", "a\xff", true},
      {"a\xfe*", "a\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.pattern).matches(c.label), c.match)
        << "pattern " << c.pattern << " label " << c.label;
  }
}

TEST(Glob, CompileErrors) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  // The table below keeps pointers into this string, so it has to be declared first and stay alive
  // as long as the table.
  const std::string double_star = "`**` must be a whole component, between \"/\" or at an end";
  // In [] and [!] the first ] is a member, so nothing closes the bracket. Three stars are refused
  // even as a whole component, and a** is refused because its stars share a component with the a.
  const Case cases[] = {
      {"[", "unclosed `[` in pattern"},
      {"a[bc", "unclosed `[` in pattern"},
      {"[]", "unclosed `[` in pattern"},
      {"[!]", "unclosed `[` in pattern"},
      {"[!", "unclosed `[` in pattern"},
      {"[z-a]", "invalid range in brackets: its end is below its start"},
      {"a**b", double_star.c_str()},
      {"**a", double_star.c_str()},
      {"a**", double_star.c_str()},
      {"a/**b", double_star.c_str()},
      {"***", double_star.c_str()},
      {"a/***/b", double_star.c_str()},
  };
  for (const auto& c : cases) {
    auto r = Pattern::compile(c.pattern);
    ASSERT_FALSE(r.ok()) << c.pattern;
    EXPECT_EQ(r.message(), c.message) << c.pattern;
  }
}

TEST(Glob, KeepsText) {
  EXPECT_EQ(compiled("mini-*").text(), "mini-*");
  EXPECT_EQ(compiled("main").text(), "main");
  // A default Pattern behaves like the compiled empty pattern: it matches the empty label and
  // nothing else.
  EXPECT_TRUE(Pattern().matches(""));
  EXPECT_FALSE(Pattern().matches("main"));
}

// Many stars against a long label that almost matches must not take exponential time.
TEST(Glob, ManyStarsStayFast) {
  // The result is *a thirty times and then *b. The label of 20000 a's satisfies the thirty parts
  // in a huge number of ways and fails only at the missing b, so a matcher that retried each
  // placement would never finish in practice.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "*b";
  const std::string label(20000, 'a');
  // A steady clock is not moved by changes of the system time. The limit covers two compiles and
  // two matches together.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(compiled(pattern).matches(label));
  EXPECT_TRUE(compiled(pattern).matches(label + "b"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace

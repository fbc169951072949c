// Copyright Tolvaro. Fuzz target: the URL Pattern constructor (constructor strings, Init members,
// the pattern parser and the translation of its expressions to PCRE2), and matching a compiled
// pattern against a few addresses.
//
// The first byte picks the form: bit 0 ignoreCase, bit 1 a base URL, bit 2 the text as a
// pathname of an Init instead of a constructor string, bit 3 the text as a bare expression.
// The matched addresses are short, so that no expression can backtrack for long.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/urlpattern.h"
#include "platform/base/urlpattern_regex.h"

namespace {

using platform::urlpattern::Init;
using platform::urlpattern::MatchInput;
using platform::urlpattern::Pattern;

void exercise(const Pattern& pattern, std::string_view text) {
  volatile size_t sink = pattern.protocol().size() + pattern.hostname().size() +
                         pattern.pathname().size() + pattern.port().size();
  (void)sink;
  for (const char* address : {"https://app.tolvaro.com/chats/1?x=1#y", "foo://h", "sc:a b"}) {
    const MatchInput input{address, std::nullopt, std::nullopt};
    const bool matched = pattern.test(input);
    // The shortcut over a parsed URL, exec() and test() must agree.
    auto url = platform::url::parse(address);
    if (url && pattern.test(*url) != matched) __builtin_trap();
    if (pattern.exec(input).has_value() != matched) __builtin_trap();
  }
  if (text.size() < 256) (void)pattern.exec(MatchInput{std::string(text), std::nullopt, {}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const platform::urlpattern::Options options{.ignore_case = (mode & 1) != 0};
  if (mode & 8) {
    auto regex = platform::urlpattern::detail::Regex::compile(text, options.ignore_case);
    if (regex) (void)regex->match("https://app.tolvaro.com/chats/1");
    return 0;
  }
  const std::optional<std::string_view> base =
      mode & 2 ? std::optional<std::string_view>("https://app.tolvaro.com/a/b") : std::nullopt;
  if (mode & 4) {
    Init init;
    init.pathname = std::string(text);
    init.hostname = "*";
    if (base) init.base_url = std::string(*base);
    auto pattern = Pattern::compile(init, options);
    if (pattern) exercise(*pattern, text);
    return 0;
  }
  auto pattern = Pattern::compile(text, base, options);
  if (pattern) exercise(*pattern, text);
  return 0;
}

// Copyright Tolvaro. Growth of the URL parser and of URL pattern construction with the length of
// their input.
//
// Every shape runs at several lengths up to 1 MiB; the time per byte (the "bytes_per_second"
// counter) stays flat when the cost grows linearly. The shapes are the ones that once cost more
// than that, or that go the slowest way through the parser: many labels that UTS 46 rewrites
// (ManyJoinerLabels, whose labels all need ICU's checks, is the slowest), long A-labels, "..",
// percent escapes, long IPv6-like and opaque paths, and patterns full of groups.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "platform/base/url.h"
#include "platform/base/urlpattern.h"

namespace {

// `unit` repeated until the text reaches `size` bytes, between `head` and `tail`.
std::string repeat(std::string_view head, std::string_view unit, std::string_view tail,
                   size_t size) {
  std::string out(head);
  while (out.size() + unit.size() + tail.size() <= size) out += unit;
  out += tail;
  return out;
}

struct Shape {
  const char* name;
  std::function<std::string(size_t)> make;
};

const Shape kAddressShapes[] = {
    {"LongAsciiHost", [](size_t n) { return repeat("http://", "a", "/", n); }},
    {"LongUnicodeHost", [](size_t n) { return repeat("http://", "\xC3\xA9", "/", n); }},
    {"LongALabel", [](size_t n) { return repeat("http://\xC3\xA9.xn--", "a", "/", n); }},
    {"ManyUnicodeLabels", [](size_t n) { return repeat("http://", "\xC3\xA9.", "a/", n); }},
    {"ManyALabels", [](size_t n) { return repeat("http://\xC3\xA9", ".xn--zca", "/", n); }},
    {"ManyRtlLabels", [](size_t n) { return repeat("http://", "\xD7\x90.", "1/", n); }},
    // Labels with a joiner go to ICU one run at a time.
    {"ManyJoinerLabels",
     [](size_t n) { return repeat("http://", "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D.", "a/", n); }},
    {"ManyAsciiLabels", [](size_t n) { return repeat("http://", "a.", "a/", n); }},
    {"ManyDotSegments", [](size_t n) { return repeat("http://h/", "a/../", "", n); }},
    {"ManyEncodedDots", [](size_t n) { return repeat("http://h/", "%2e%2E/", "", n); }},
    {"ManyPercentEscapes", [](size_t n) { return repeat("http://h/", "%41", "", n); }},
    {"PercentEncodedHost", [](size_t n) { return repeat("http://", "%C3%A9", "/", n); }},
    {"LongIpv6", [](size_t n) { return repeat("http://[", "1:", "1]/", n); }},
    {"LongIpv4", [](size_t n) { return repeat("http://", "1.", "1/", n); }},
    {"LongOpaquePath", [](size_t n) { return repeat("sc:", "a ", "#f", n); }},
    {"OpaqueSpaces", [](size_t n) { return repeat("sc:", " ", "?q", n); }},
    {"LongQuery", [](size_t n) { return repeat("http://h/?", "a b'", "", n); }},
    {"LongFragment", [](size_t n) { return repeat("http://h/#", "a`b", "", n); }},
    {"ManyAtSigns", [](size_t n) { return repeat("http://", "a:@", "h/", n); }},
    {"ManySlashes", [](size_t n) { return repeat("http:", "/\\", "h/", n); }},
    {"FileDriveLetters", [](size_t n) { return repeat("file:///", "C|/", "", n); }},
    {"NoScheme", [](size_t n) { return repeat("", "a", "", n); }},
};

const Shape kPatternShapes[] = {
    {"Wildcards", [](size_t n) { return repeat("https://h/", "*", "", n); }},
    {"NamedGroups", [](size_t n) { return repeat("https://h/", ":a", "", n); }},
    {"Literal", [](size_t n) { return repeat("https://h/", "a", "", n); }},
    {"RegexpAlternatives", [](size_t n) { return repeat("https://h/(", "a|", "b)", n); }},
    {"NestedGroups", [](size_t n) { return repeat("https://h/(", "(?:", ")", n); }},
    {"OptionalGroups", [](size_t n) { return repeat("https://h/", "{a}?", "", n); }},
    {"LongHostnamePattern", [](size_t n) { return repeat("https://", "a", "/", n); }},
    {"EscapedCharacters", [](size_t n) { return repeat("https://h/", "\\\\", "", n); }},
};

void parse_address(benchmark::State& state, const Shape* shape) {
  const std::string input = shape->make(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto url = platform::url::parse(input);
    benchmark::DoNotOptimize(url);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void compile_pattern(benchmark::State& state, const Shape* shape) {
  const std::string input = shape->make(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto pattern = platform::urlpattern::Pattern::compile(input, std::nullopt);
    benchmark::DoNotOptimize(pattern);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// 64 KiB, 256 KiB and 1 MiB.
void sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  for (const Shape& shape : kAddressShapes) {
    benchmark::RegisterBenchmark((std::string("Parse/") + shape.name).c_str(), parse_address,
                                 &shape)
        ->Apply(sizes);
  }
  for (const Shape& shape : kPatternShapes) {
    benchmark::RegisterBenchmark((std::string("Pattern/") + shape.name).c_str(), compile_pattern,
                                 &shape)
        ->Apply(sizes);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();

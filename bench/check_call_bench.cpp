// Copyright Tolvaro. The access decision on the real permission table, beside one URL parse.
//
// The channel parses the caller's address once per call and hands the parsed address to the
// decision, so the decision's cost is measured against that parse.
#include <benchmark/benchmark.h>

#include <string>

#include "manifest/app_manifest.h"
#include "platform/base/url.h"

namespace {

using tolvaro::manifest::AppManifest;

const AppManifest& manifest() {
  static const AppManifest kManifest =
      tolvaro::manifest::build_app_manifest(tolvaro::manifest::embedded_asset_table());
  return kManifest;
}

// A page of the hosted application, deeper than its start address, with query and fragment.
const std::string& page_text() {
  static const std::string kText = manifest().config.app.windows.front().url.url.origin() +
                                   "/some/path?x=1#y";
  return kText;
}

const platform::url::Url& page() {
  static const platform::url::Url kPage = platform::url::parse(page_text()).value();
  return kPage;
}

void BM_UrlParse(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    auto url = platform::url::parse(text);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_UrlParse);

void check(benchmark::State& state, const char* key) {
  const auto& authority = *manifest().authority;
  const auto& address = page();
  for (auto _ : state) {
    auto admission = authority.check_call(key, "main", "main", address);
    if (!admission) state.SkipWithError("refused");
    benchmark::DoNotOptimize(admission);
  }
}

void BM_CheckCall_EventListen(benchmark::State& state) { check(state, "plugin:event|listen"); }
BENCHMARK(BM_CheckCall_EventListen);

void BM_CheckCall_SetUnreadBadge(benchmark::State& state) { check(state, "set_unread_badge"); }
BENCHMARK(BM_CheckCall_SetUnreadBadge);

void BM_CheckCall_Refused(benchmark::State& state) {
  const auto& authority = *manifest().authority;
  const auto& address = page();
  for (auto _ : state) {
    auto admission = authority.check_call("plugin:window|set_title", "mini-keypad", "mini-keypad",
                                          address);
    benchmark::DoNotOptimize(admission);
  }
}
BENCHMARK(BM_CheckCall_Refused);

}  // namespace

BENCHMARK_MAIN();

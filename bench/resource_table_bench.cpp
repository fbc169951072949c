// Copyright Tolvaro. The resource table with many entries: the id of one object, and an entry
// added and closed, among 1 000 to 100 000 entries of one web view. The time per operation stays
// flat as the table grows, so a page that holds many objects does not slow each command down
// (answering the entries of a large menu looks up the id of every one of them).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/loop/lifecycle.h"
#include "platform/resources/table.h"

namespace {

struct Thing : platform::resources::Resource {
  std::string_view kind() const override { return "a thing"; }
};

struct Filled {
  platform::resources::Table table;
  std::vector<std::shared_ptr<Thing>> things;

  explicit Filled(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      things.push_back(std::make_shared<Thing>());
      table.add(i % 2 ? "main" : "mini-keypad", things.back());
    }
  }
};

void id_of(benchmark::State& state) {
  Filled filled(size_t(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    const Thing* thing = filled.things[next++ % filled.things.size()].get();
    benchmark::DoNotOptimize(filled.table.id_of("main", thing));
  }
}

void add_and_close(benchmark::State& state) {
  platform::loop::attach_main_queue();  // closing happens on the main thread
  Filled filled(size_t(state.range(0)));
  auto thing = std::make_shared<Thing>();
  for (auto _ : state) {
    auto rid = filled.table.add("main", thing);
    benchmark::DoNotOptimize(filled.table.close("main", rid));
  }
}

BENCHMARK(id_of)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(add_and_close)->RangeMultiplier(10)->Range(1000, 100000);

}  // namespace

BENCHMARK_MAIN();

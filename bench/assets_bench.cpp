// Serving the loading page decompresses it on every request.
#include <benchmark/benchmark.h>

#include "tables.hpp"

namespace {

void BM_AssetGetIndex(benchmark::State& state) {
    const auto& table = tovarin::tables::assets();
    for (auto _ : state) {
        auto page = table.get("/index.html");
        if (!page) state.SkipWithError("no /index.html");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_AssetGetIndex)->Unit(benchmark::kMicrosecond);

}  // namespace

// The permission decision runs before every call from web content.
#include <benchmark/benchmark.h>

#include "widget_context.hpp"
#include "tables.hpp"
#include "webshell/acl.hpp"

namespace {

// Times one permission decision for a fixed key and origin. `admitted` is the answer the caller
// expects: any other answer skips the run with an error, so a changed permission table cannot pass
// off the timing of a refusal as that of an admission. The table is fetched before the timed loop.
void decide(benchmark::State& state, std::string_view key, std::string_view origin, bool admitted) {
    const auto& set = tovarin::tables::permissions();
    for (auto _ : state) {
        auto r = webshell::acl::decide(set, key, "main", "main", origin, tovarin::local_origin());
        if (r.has_value() != admitted) state.SkipWithError("unexpected decision");
        benchmark::DoNotOptimize(r);
    }
}

void BM_DecideAdmittedLocal(benchmark::State& state) {
    decide(state, "plugin:window|show", "tovarin://localhost", true);
}
void BM_DecideRefusedRemote(benchmark::State& state) {
    decide(state, "toggle_visibility", TOVARIN_APP_URL, false);
}

BENCHMARK(BM_DecideAdmittedLocal);
BENCHMARK(BM_DecideRefusedRemote);

}  // namespace

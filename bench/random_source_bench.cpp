// How long the random source takes per draw, and per scaled, floored draw.
#include <benchmark/benchmark.h>

#include "services/random_source.h"

namespace {

using namespace vexdrift;

void BM_NextUniform(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nextUniform());
}
BENCHMARK(BM_NextUniform);

void BM_ScaledFlooredDraw(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(floorToWhole(static_cast<double>(nextUniform()) * 1001));
}
BENCHMARK(BM_ScaledFlooredDraw);

}  // namespace

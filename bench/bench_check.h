#pragma once
// What every benchmark here does with a figure it cannot trust: a benchmark checks that it
// measured what it meant to (the bytes written, the frames, the buffers handled) and otherwise
// refuses: its figures and ratios are not printed, the reason is, and the program (bench_main.cpp)
// exits with status 1.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace bench {

// Marks the running benchmark as refused, with why; it reports no figures.
void Refuse(benchmark::State& state, const std::string& why);

// True when got is what the benchmark meant to measure; else refuses, naming both.
bool Measured(benchmark::State& state, const char* what, std::uint64_t got, std::uint64_t meant);

}  // namespace bench

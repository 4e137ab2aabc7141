// The main of every benchmark here: Google Benchmark's, and exit status 1, with the reasons on
// stderr, when a benchmark refused its figures (bench_check.h).

#include "bench/bench_check.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace bench {
namespace {

std::mutex g_lock;
std::vector<std::string> g_refused;

}  // namespace

void Refuse(benchmark::State& state, const std::string& why)
{
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        g_refused.push_back(why);
    }
    state.SkipWithError(why.c_str());
}

bool Measured(benchmark::State& state, const char* what, std::uint64_t got, std::uint64_t meant)
{
    if (got == meant)
        return true;
    Refuse(state, std::string(what) + ": measured " + std::to_string(got) + " where the benchmark meant " +
                      std::to_string(meant) + ", so its figures are not printed");
    return false;
}

}  // namespace bench

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bench::g_refused.empty())
        return 0;
    for (const std::string& why : bench::g_refused)
        std::fprintf(stderr, "bench: refused %s\n", why.c_str());
    return 1;
}

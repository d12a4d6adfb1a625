// Costs of the number conversions that reports and files call thousands of
// times: shortest and fixed text, and parsing.
#include "num.h"

#include "test_host.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using quorl::rt::String;

// Finite doubles from uniform bit patterns (every magnitude).
std::vector<double> any_doubles() {
    // The fixed seed gives the same bit patterns on every run, so timings can be compared.
    std::mt19937_64 rng(1);
    std::vector<double> v;
    while (v.size() < 4096) {
        double d = std::bit_cast<double>(rng());
        // Patterns with all exponent bits set are infinities and NaNs, about 1 in 2048; they are
        // skipped and the loop draws again, so the vector still ends with exactly 4096 values.
        if (std::isfinite(d)) v.push_back(d);
    }
    return v;
}

// Values like frame times and percentages: a few hundred at most, many digits.
std::vector<double> everyday_doubles() {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> dist(0.0, 500.0);
    std::vector<double> v;
    for (int i = 0; i < 4096; ++i) v.push_back(dist(rng));
    return v;
}

void BM_ShortestDouble(benchmark::State& state) {
    quorl::test::install_test_host();
    std::vector<double> values = state.range(0) == 0 ? any_doubles() : everyday_doubles();
    String out;
    // Reserved before the timed loop so that it doesn't time the buffer's growth; clear() then
    // starts each text afresh.
    out.reserve(512);
    size_t i = 0;
    for (auto _ : state) {
        out.clear();
        // The mask wraps the index without a division: 4095 is followed by 0. It works because
        // both generators return 4096 values, a power of two; another size needs another mask.
        quorl::rt::append_shortest(out, values[i++ & 4095]);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ShortestDouble)->Arg(0)->Arg(1)->ArgNames({"everyday"});

void BM_ShortestDigitsDouble(benchmark::State& state) {
    std::vector<double> values = any_doubles();
    // 17 significant digits are enough to tell any double from its neighbours, so 24 chars leave
    // room. The digits go to this array and not to a String.
    char digits[24];
    int point = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorl::rt::shortest_digits(values[i++ & 4095], digits, &point));
    }
}
BENCHMARK(BM_ShortestDigitsDouble);

void BM_ShortestFloat(benchmark::State& state) {
    quorl::test::install_test_host();
    std::vector<double> values = everyday_doubles();
    String out;
    out.reserve(512);
    size_t i = 0;
    for (auto _ : state) {
        out.clear();
        quorl::rt::append_shortest(out, static_cast<float>(values[i++ & 4095]));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ShortestFloat);

void BM_Fixed(benchmark::State& state) {
    quorl::test::install_test_host();
    // The second argument picks the values, the first the decimals. The longest text comes from
    // {2, 0}: 309 digits before the point, the point, 2 decimals and a sign make 313 characters,
    // within the 512 reserved.
    std::vector<double> values = state.range(1) == 0 ? any_doubles() : everyday_doubles();
    unsigned decimals = static_cast<unsigned>(state.range(0));
    String out;
    out.reserve(512);
    size_t i = 0;
    for (auto _ : state) {
        out.clear();
        quorl::rt::append_fixed(out, values[i++ & 4095], decimals);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Fixed)->Args({2, 1})->Args({6, 1})->Args({40, 1})->Args({2, 0})->ArgNames({"decimals", "everyday"});

void BM_Parse(benchmark::State& state) {
    quorl::test::install_test_host();
    std::vector<std::string> texts;
    // Here 0 means everyday values and 1 any magnitude, the reverse of the benchmarks above. The
    // "%.2f" below relies on it: 500.00 fits buf easily, while a double near 1e308 would be cut
    // off at 63 characters.
    std::vector<double> values = state.range(0) == 0 ? everyday_doubles() : any_doubles();
    for (double v : values) {
        char buf[64];
        // Short texts as people write them, or 17 significant digits.
        std::snprintf(buf, sizeof buf, state.range(0) == 0 ? "%.2f" : "%.16e", v);
        texts.emplace_back(buf);
    }
    double out = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorl::rt::parse_f64(texts[i++ & 4095], &out));
    }
}
BENCHMARK(BM_Parse)->Arg(0)->Arg(1)->ArgNames({"long"});

}  // namespace

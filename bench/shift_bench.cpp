// Cost of the fractional shift of one impulse channel and of the 1024-point transforms it is built on.
#include "dsp/fft.h"
#include "dsp/fractional_delay.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

std::vector<double> Noise(size_t count) {
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> samples(count);
    for (double& x : samples) {
        x = value(engine);
    }
    return samples;
}

// A 2-second channel at 44100 Hz.
void BM_ShiftByFraction2s44k(benchmark::State& state) {
    const std::vector<double> original = Noise(88200);
    std::vector<double> samples(original.size());
    for (auto _ : state) {
        state.PauseTiming();
        samples = original;
        state.ResumeTiming();
        kv::ShiftByFraction(samples.data(), samples.size(), 0.37);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples.size()));
}

void BM_FftForwardInverse1024(benchmark::State& state) {
    const kv::TFastFourierTransform fft(10);
    std::vector<double> work = Noise(1024);
    for (auto _ : state) {
        fft.Forward(work.data());
        fft.Inverse(work.data());
        fft.Scale(work.data(), fft.InverseScale());
        benchmark::DoNotOptimize(work.data());
    }
}

BENCHMARK(BM_ShiftByFraction2s44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftForwardInverse1024)->Unit(benchmark::kMicrosecond);

}  // namespace

// Analysing an impulse as the command line does for every file it writes: a 2 s stereo impulse at 48 kHz,
// all octave bands and broadband, curves for plots included.
#include "acoustics/room_analysis.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

namespace {

// Decaying noise (T60 1.2 s) after a direct spike, over a noise floor 70 dB down.
kv::analysis::TSignal StereoImpulse() {
    const double rate = 48000;
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    kv::analysis::TSignal signal{rate, {std::vector<double>(96000), std::vector<double>(96000)}};
    for (auto& channel : signal.channels) {
        for (size_t n = 0; n < channel.size(); ++n) {
            const double seconds = static_cast<double>(n) / rate;
            channel[n] = 0.3 * uniform(engine) * std::pow(10.0, -3.0 * seconds / 1.2) + 1e-4 * uniform(engine);
        }
        channel[0] = 0.9;
    }
    return signal;
}

void BM_AnalyzeStereoImpulse(benchmark::State& state) {
    const kv::analysis::TSignal signal = StereoImpulse();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kv::analysis::AnalyzeImpulse(signal));
    }
}
BENCHMARK(BM_AnalyzeStereoImpulse)->Unit(benchmark::kMillisecond);

}  // namespace

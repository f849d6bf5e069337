// Convolving as `kelvara convolve` does, a block at a time: a stereo dry sound through a 2 s stereo impulse at
// 48 kHz. Frames per second of the result are the figure; a 10-minute file is 28.8 million frames, read twice
// when scaled to a peak.
#include "acoustics/audition.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<double> Noise(size_t count, unsigned seed, double decaySeconds) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> samples(count);
    for (size_t n = 0; n < count; ++n) {
        samples[n] = uniform(engine) * std::exp(-static_cast<double>(n) / 48000.0 / decaySeconds);
    }
    return samples;
}

void BM_StreamedConvolutionStereo2sImpulse(benchmark::State& state) {
    const kv::analysis::TSignal impulse{48000, {Noise(96000, 1, 0.3), Noise(96000, 2, 0.3)}};
    kv::analysis::TConvolution convolution(2, 48000, size_t{1} << 30, impulse, {});
    const size_t block = convolution.BlockFrames();
    const std::vector<double> dry = Noise(2 * block, 3, 1e9);
    std::vector<double> out(2 * block);
    for (auto _ : state) {
        convolution.Process(dry.data(), block, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block));
}
BENCHMARK(BM_StreamedConvolutionStereo2sImpulse)->Unit(benchmark::kMillisecond);

}  // namespace

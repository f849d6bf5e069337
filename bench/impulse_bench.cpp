// Arrival rendering rate: the plain rendering of one arrival after the other (the reference) beside the batch
// renderer at each instruction-set level on one and two threads; and the cost of building the kernel tables.
#include "core/worker_pool.h"
#include "impulse/batch_renderer.h"
#include "impulse/impulse.h"
#include "impulse/kernel_table.h"
#include "reference/reference_kernels.h"

#include "kv/design_record.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

struct TArrival {
    double timeSeconds;
    double amplitude;
    double bandGains[8];
    int32_t channel;
};

// A 2 s impulse at 44100 Hz with a Blackman window of `windowSize` taps, and the record-per-tap table for the
// reference. Built once per size and level: the tables of a large window take a noticeable time to build.
struct TRig {
    TRig(int32_t windowSize, kv::ESimdLevel level, bool octaveBands)
        : model(Design(windowSize)),
          impulse(model.options, level, nullptr, octaveBands),
          table(model.options.windowType, windowSize, model.options.sampleRate, model.options.bandFrequency) {}
    static TDesignRecord Design(int32_t windowSize) {
        TDesignRecord design;
        kv::MakeNewDesign(design);
        design.windowSize = windowSize;
        return design;
    }
    kv::TDesignModel model;
    kv::TImpulse impulse;
    kv::TKernelTable table;
};

TRig& RigFor(int32_t windowSize, kv::ESimdLevel level, bool octaveBands = false) {
    static std::map<std::tuple<int32_t, kv::ESimdLevel, bool>, std::unique_ptr<TRig>> rigs;
    std::unique_ptr<TRig>& rig = rigs[{windowSize, level, octaveBands}];
    if (!rig) {
        rig = std::make_unique<TRig>(windowSize, level, octaveBands);
    }
    return *rig;
}

// Arrivals spread over the whole impulse, with random gains, into four channels.
const std::vector<TArrival>& RandomArrivals() {
    static const std::vector<TArrival> arrivals = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<TArrival> list(1 << 16);
        for (TArrival& arrival : list) {
            arrival.timeSeconds = unit(random) * 2.0;
            arrival.amplitude = 2.0 * unit(random) - 1.0;
            for (double& gain : arrival.bandGains) {
                gain = unit(random);
            }
            arrival.channel = static_cast<int32_t>(random() % 4);
        }
        return list;
    }();
    return arrivals;
}

// The reference: kv::AddArrivalReference, one arrival after the other.
void BM_AddArrival(benchmark::State& state) {
    TRig& rig = RigFor(static_cast<int32_t>(state.range(0)), kv::ESimdLevel::Scalar);
    const std::vector<TArrival>& arrivals = RandomArrivals();
    size_t next = 0;
    for (auto _ : state) {
        const TArrival& arrival = arrivals[next];
        kv::AddArrivalReference(rig.impulse, rig.table, arrival.timeSeconds, arrival.amplitude, arrival.bandGains,
                                arrival.channel);
        next = (next + 1) % arrivals.size();
    }
    benchmark::DoNotOptimize(rig.impulse.Channel(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddArrival)->ArgName("N")->Arg(100)->Arg(600);

// Renders `arrivals` through one batch renderer into the rig of window size range(0), threads range(1) and
// instruction-set level range(2) (0 scalar, 1 AVX2, 2 AVX-512), flushed at the end of each iteration.
void RenderThroughBatches(benchmark::State& state, bool octaveBands, const std::vector<TArrival>& arrivals) {
    const auto level = static_cast<kv::ESimdLevel>(state.range(2));
    if (kv::SupportedAtMost(level) != level) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    TRig& rig = RigFor(static_cast<int32_t>(state.range(0)), level, octaveBands);
    kv::TWorkerPool pool(static_cast<int32_t>(state.range(1)));
    kv::TBatchRenderer renderer(rig.impulse, pool);
    for (auto _ : state) {
        for (const TArrival& arrival : arrivals) {
            renderer.AddArrival(arrival.timeSeconds, arrival.amplitude, arrival.bandGains, arrival.channel);
        }
        renderer.Flush();
    }
    benchmark::DoNotOptimize(rig.impulse.Channel(0));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(arrivals.size()));
}

// Arguments: window size, threads, instruction-set level. Each iteration renders 65536 arrivals.
void BM_RenderBatches(benchmark::State& state) { RenderThroughBatches(state, false, RandomArrivals()); }
BENCHMARK(BM_RenderBatches)
    ->ArgNames({"N", "threads", "simd"})
    ->ArgsProduct({{100, 600}, {1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The accurate engine's arrivals: full-band kernels into the octave bands, or with every band gain alike (as in
// rooms of frequency-independent materials) straight into the channel. Arguments: window size, threads,
// instruction-set level, flat (1) or random band gains (0). Items are arrivals.
void BM_RenderOctaveBandBatches(benchmark::State& state) {
    std::vector<TArrival> arrivals = RandomArrivals();
    if (state.range(3) != 0) {
        for (TArrival& arrival : arrivals) {
            std::fill(std::begin(arrival.bandGains), std::end(arrival.bandGains), 1.0);
        }
    }
    RenderThroughBatches(state, true, arrivals);
}
BENCHMARK(BM_RenderOctaveBandBatches)
    ->ArgNames({"N", "threads", "simd", "flat"})
    ->ArgsProduct({{100}, {1, 2}, {0, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BuildKernelTable(benchmark::State& state) {
    const kv::TOptions options;
    for (auto _ : state) {
        kv::TKernelTable table(3, static_cast<int32_t>(state.range(0)), 44100, options.bandFrequency);
        benchmark::DoNotOptimize(table.Phase(0));
    }
}
BENCHMARK(BM_BuildKernelTable)->ArgName("N")->Arg(100)->Unit(benchmark::kMillisecond);

// The blocked table of the tuned rendering, built on one or two threads.
void BM_BuildKernelBlocks(benchmark::State& state) {
    const kv::TOptions options;
    kv::TWorkerPool pool(static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        kv::TKernelBlocks blocks(3, static_cast<int32_t>(state.range(0)), 44100, options.bandFrequency, &pool);
        benchmark::DoNotOptimize(blocks.Phase(0));
    }
}
BENCHMARK(BM_BuildKernelBlocks)
    ->ArgNames({"N", "threads"})
    ->ArgsProduct({{100}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

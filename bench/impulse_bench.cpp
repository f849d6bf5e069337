// Arrival rendering rate of the impulse accumulator, and the cost of building its kernel table.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "impulse/impulse.h"
#include "impulse/kernel_table.h"
#include "kv/design_record.hpp"

namespace {

struct TArrival {
    double timeSeconds;
    double amplitude;
    double bandGains[8];
    int32_t channel;
};

// A 2 s impulse at 44100 Hz with a Blackman window of `windowSize` taps. Built once per size: the table of a
// large window takes a noticeable time to build.
struct TRig {
    explicit TRig(int32_t windowSize) : hydra(Design(windowSize)), impulse(hydra) {}
    static TDesignRecord Design(int32_t windowSize) {
        TDesignRecord design;
        kv::MakeNewDesign(design);
        design.windowSize = windowSize;
        return design;
    }
    kv::THydra hydra;
    kv::TImpulse impulse;
};

TRig& RigFor(int32_t windowSize) {
    static std::map<int32_t, std::unique_ptr<TRig>> rigs;
    std::unique_ptr<TRig>& rig = rigs[windowSize];
    if (!rig) {
        rig = std::make_unique<TRig>(windowSize);
    }
    return *rig;
}

// Arrivals spread over the whole impulse, with random gains, into four channels.
std::vector<TArrival> RandomArrivals(double maxTimeSeconds) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<TArrival> arrivals(4096);
    for (TArrival& arrival : arrivals) {
        arrival.timeSeconds = unit(random) * maxTimeSeconds;
        arrival.amplitude = 2.0 * unit(random) - 1.0;
        for (double& gain : arrival.bandGains) {
            gain = unit(random);
        }
        arrival.channel = static_cast<int32_t>(random() % 4);
    }
    return arrivals;
}

void BM_AddArrival(benchmark::State& state) {
    TRig& rig = RigFor(static_cast<int32_t>(state.range(0)));
    const std::vector<TArrival> arrivals = RandomArrivals(rig.hydra.options.maxTime);
    size_t next = 0;
    for (auto _ : state) {
        const TArrival& arrival = arrivals[next];
        rig.impulse.AddArrival(arrival.timeSeconds, arrival.amplitude, arrival.bandGains, arrival.channel);
        next = (next + 1) % arrivals.size();
    }
    benchmark::DoNotOptimize(rig.impulse.Channel(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddArrival)->Arg(100)->Arg(600);

void BM_BuildKernelTable(benchmark::State& state) {
    const kv::TOptions options;
    for (auto _ : state) {
        kv::TKernelTable table(3, static_cast<int32_t>(state.range(0)), 44100, options.bandFrequency);
        benchmark::DoNotOptimize(table.Phase(0));
    }
}
BENCHMARK(BM_BuildKernelTable)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

// Whole generations of the shipped example designs through the C API: seconds per render and arrivals per
// second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "kv/kv.h"
#include "model/hydra.h"
#include "tracer/tracer.h"

namespace {

class TCounter final : public kv::TArrivalSink {
public:
    void AddArrival(double, double, const double*, int32_t) override { ++count; }
    int64_t count = 0;
};

int64_t CountArrivals(const TDesignRecord& design, int32_t group) {
    kv::THydra hydra(design);
    kv::TTracer tracer(hydra, group);
    TCounter counter;
    tracer.SetArrivalSink(&counter);
    const uint8_t cancel = 0;
    tracer.Trace(&cancel, nullptr, nullptr);
    return counter.count;
}

void Generate(benchmark::State& state, const std::string& designName, int32_t group) {
    TDesignRecord design;
    TErrorRecord error{};
    const std::string path = std::string(KV_SOURCE_DIR) + "/examples/" + designName;
    KV_loadSetup(path.c_str(), &design, &error);
    if (error.failed) {
        state.SkipWithError("cannot load the example design");
        return;
    }
    design.bitDepth = 32;
    const std::string output = (std::filesystem::temp_directory_path() / "kv_bench_render.wav").string();
    for (auto _ : state) {
        uint8_t cancel = 0;
        KV_process(&design, output.c_str(), &error, &cancel, [](int32_t, int32_t, void*) -> int32_t { return 0; },
                   nullptr, group);
    }
    const auto arrivals = static_cast<double>(CountArrivals(design, group));
    state.counters["arrivals/s"] = benchmark::Counter(arrivals, benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove(output);
}

BENCHMARK_CAPTURE(Generate, SmallRoom, "small-room.kvd", 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Generate, ConcertHallStage, "concert-hall.kvd", 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Generate, Surround4ch, "surround-4ch.kvd", 0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

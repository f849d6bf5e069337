// A whole trace of a realistic design: the concert hall example's stage group, rendered into its impulse one
// arrival after the other, or (argument 0) counted only, which shows what the tracer itself costs.
#include <benchmark/benchmark.h>

#include <string>

#include "kv/kv.h"
#include "model/hydra.h"
#include "tracer/tracer.h"

namespace {

// Counts the arrivals and passes them on to the impulse, if there is one.
class TCountingSink final : public kv::TArrivalSink {
public:
    explicit TCountingSink(kv::TImpulse* impulse) : impulse_(impulse) {}
    void AddArrival(double time, double amplitude, const double* bandGains, int32_t channel) override {
        ++count;
        if (impulse_ != nullptr) {
            impulse_->AddArrival(time, amplitude, bandGains, channel);
        }
    }
    int64_t count = 0;

private:
    kv::TImpulse* impulse_;
};

void BM_TraceConcertHall(benchmark::State& state) {
    TDesignRecord design;
    TErrorRecord error{};
    KV_loadSetup((std::string(KV_SOURCE_DIR) + "/examples/concert-hall.kvd").c_str(), &design, &error);
    if (error.failed) {
        state.SkipWithError("cannot load the example design");
        return;
    }
    int64_t rays = 0;
    int64_t arrivals = 0;
    for (auto _ : state) {
        kv::THydra hydra(design);
        kv::TTracer tracer(hydra, 1);
        TCountingSink sink(state.range(0) != 0 ? &tracer.Impulse() : nullptr);
        tracer.SetArrivalSink(&sink);
        const uint8_t cancel = 0;
        tracer.Trace(&cancel, nullptr, nullptr);
        arrivals += sink.count;
        for (const kv::TEmitter& emitter : hydra.emitters) {
            rays += emitter.group == 1 ? emitter.rayCount : 0;
        }
    }
    state.counters["rays/s"] = benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
    state.counters["arrivals/s"] = benchmark::Counter(static_cast<double>(arrivals), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TraceConcertHall)->ArgName("render")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

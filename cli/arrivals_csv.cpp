#include "arrivals_csv.h"

#include "jobs/ray_trace.h"
#include "jobs/replacing_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>

namespace kelvara {

TArrivalsWritten WriteArrivalsCsv(const TDesignRecord& design, const std::vector<int32_t>& groupSlots, int32_t engine,
                                  int64_t limit, const std::string& fileName, const volatile uint8_t* cancel) {
    TArrivalsWritten result;
    const auto cancelled = [&] {
        result.cancelled = *cancel != 0;
        return result.cancelled;
    };
    const std::string failure = WriteReplacing(fileName, [&](const std::string& path) -> std::string {
        std::ofstream out(path, std::ios::trunc);
        // Channels count from 1, as everywhere users see them. The classic engine's arrivals carry gains at its eight
        // band frequencies, the accurate engine's gains of the octave bands relative to the arrival's amplitude (the
        // root of its mean band energy).
        out << "group,emitter,ray,channel,time_s,amplitude,reflections,"
            << (engine == KV_ENGINE_ACCURATE
                    ? "gain_63hz,gain_125hz,gain_250hz,gain_500hz,gain_1000hz,gain_2000hz,gain_4000hz,gain_8000hz\n"
                    : "gain_0hz,gain_150hz,gain_320hz,gain_800hz,gain_1800hz,gain_4000hz,gain_9000hz,gain_21000hz\n");
        char row[512];
        for (const int32_t group : groupSlots) {
            const int64_t rays = GroupRayCount(design, group);
            if (rays == 0) {
                continue;
            }
            TRayTraceLimits limits;
            limits.cancel = cancel;
            limits.rayCount = static_cast<int32_t>(std::min<int64_t>(rays, INT32_MAX));
            // A first trace counts the arrivals; the second keeps those the limit lets through. Memory follows
            // what is there to write, however high the limit.
            TTracedRays traced;
            std::string traceFailure;
            if (!TraceRays(design, group, -1, engine, limits, traced, traceFailure)) {
                return cancelled() ? "interrupted" : traceFailure;
            }
            limits.arrivalCapacity =
                static_cast<int32_t>(std::min<int64_t>({limit - result.written, traced.arrivalTotal, INT32_MAX}));
            if (limits.arrivalCapacity > 0 && !TraceRays(design, group, -1, engine, limits, traced, traceFailure)) {
                return cancelled() ? "interrupted" : traceFailure;
            }
            for (const TRayArrival& arrival : traced.arrivals) {
                if (cancelled()) {
                    return "interrupted";
                }
                const TRayPath& ray = traced.rays[arrival.ray];
                const double* g = arrival.bandGains;
                std::snprintf(row, sizeof row, "%d,%d,%d,%d,%.9f,%.9g,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n",
                              group, ray.emitter, ray.emitterRay, arrival.channel + 1, arrival.timeSeconds,
                              arrival.amplitude, arrival.reflections, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
                out << row;
            }
            result.written += static_cast<int64_t>(traced.arrivals.size());
            result.total += traced.arrivalTotal;
        }
        if (result.total > result.written) {
            out << "# cut: the first " << result.written << " of " << result.total << " arrivals (--arrivals-limit "
                << limit << ")\n";
        }
        out.close();
        return out ? std::string() : "cannot write " + fileName;
    });
    result.failure = failure;
    return result;
}

}  // namespace kelvara

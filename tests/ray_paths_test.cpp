#include "support/engine_calls.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include "kv/kv.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Caller buffers for KV_traceRays.
struct Paths {
    Paths(int32_t rays, int32_t legs, int32_t arrivals) : rayBuffer(rays), legBuffer(legs), arrivalBuffer(arrivals) {
        record.size = sizeof record;
        record.rays = rayBuffer.data();
        record.rayCapacity = rays;
        record.legs = legBuffer.data();
        record.legCapacity = legs;
        record.arrivals = arrivalBuffer.data();
        record.arrivalCapacity = arrivals;
    }
    std::vector<TRayPath> rayBuffer;
    std::vector<TRayLeg> legBuffer;
    std::vector<TRayArrival> arrivalBuffer;
    TRayPaths record{};
};

std::string TraceRays(const TDesignRecord& design, int32_t emitter, int32_t rays, int32_t engine, Paths& paths) {
    TErrorRecord error{};
    KV_traceRays(&design, 0, emitter, rays, engine, &paths.record, &error);
    return kvtest::MessageOf(error);
}

constexpr std::array<int32_t, 2> kEngines = {KV_ENGINE_CLASSIC, KV_ENGINE_ACCURATE};

TEST(RayPaths, FirstLegOfABeamRunsFromTheEmitterToTheFacingWall) {
    // The sample room spans x -5..5; the emitter at (-2, 0) aims along +x at the recepting wall x = 5, whose
    // midpoint (5, 0) is also the hit point, so both engines measure 7 m.
    TDesignRecord design = kvtest::SampleDesign();
    design.scale = 1.0;  // metres as drawn
    TEmitterSlot& beam = design.emitters[0];
    beam.randomEmit = 0;
    beam.cone = 0.0;
    beam.angle = 0.0;
    beam.useGlobalRays = 0;
    beam.rayCount = 1;
    for (const int32_t engine : kEngines) {
        Paths paths(1, 100, 100);
        ASSERT_EQ(TraceRays(design, -1, 1, engine, paths), "") << engine;
        ASSERT_EQ(paths.record.rayCount, 1);
        ASSERT_GE(paths.record.legCount, 1);
        const TRayLeg& leg = paths.legBuffer[0];
        EXPECT_DOUBLE_EQ(leg.startX, -2.0);
        EXPECT_DOUBLE_EQ(leg.startY, 0.0);
        EXPECT_NEAR(leg.endX, 5.0, 1e-12);
        EXPECT_NEAR(leg.endY, 0.0, 1e-12);
        EXPECT_NEAR(leg.directionX, 1.0, 1e-12);
        EXPECT_EQ(std::fabs(leg.power), 1.0);
        EXPECT_EQ(leg.startSeconds, 0.0);
        EXPECT_NEAR(leg.endSeconds, 7.0 / 344.0, 1e-12);  // sound travels at 344 m/s
        EXPECT_EQ(leg.wall, 1);
        EXPECT_EQ(leg.reflects, 1);
        if (engine == KV_ENGINE_CLASSIC) {
            // The wall receives: the direct sound arrives at the end of the first leg.
            ASSERT_GE(paths.record.arrivalCount, 1);
            EXPECT_EQ(paths.arrivalBuffer[0].leg, 0);
            EXPECT_EQ(paths.arrivalBuffer[0].reflections, 0);
        } else {
            // The accurate engine works the direct sound out from the geometry: its rays are heard once reflected.
            for (int32_t i = 0; i < paths.record.arrivalCount; ++i) {
                EXPECT_GE(paths.arrivalBuffer[i].reflections, 1) << i;
                EXPECT_GE(paths.arrivalBuffer[i].leg, 1) << i;
            }
        }
        // Each leg starts where the one before it ended.
        for (int32_t i = 1; i < paths.record.legCount; ++i) {
            EXPECT_EQ(paths.legBuffer[i].startX, paths.legBuffer[i - 1].endX) << i;
            EXPECT_EQ(paths.legBuffer[i].startSeconds, paths.legBuffer[i - 1].endSeconds) << i;
        }
    }
}

TEST(RayPaths, ArrivalsOfAllRaysAreThoseARenderPlaces) {
    kvtest::TempDir dir;
    for (const int32_t engine : kEngines) {
        TDesignRecord design = kvtest::ExactQuickDesign(300, 0.2);
        design.preSilence = 0;  // pre-silence drops what arrives in the last 512 samples
        if (engine == KV_ENGINE_ACCURATE) {
            design.directLevel = 0;  // its direct sound comes from the geometry, not from the rays
        }
        TRenderStatistics statistics{};
        statistics.size = sizeof statistics;
        TProcessSettings settings{};
        settings.size = sizeof settings;
        settings.statistics = &statistics;
        settings.engine = engine;
        TErrorRecord error{};
        KV_processWith(&design, dir.File("out.wav").c_str(), &error, nullptr, nullptr, nullptr, 0, &settings);
        ASSERT_EQ(kvtest::MessageOf(error), "");
        Paths paths(300, 0, 200000);
        ASSERT_EQ(TraceRays(design, -1, 300, engine, paths), "");
        std::array<int64_t, KV_MAX_CHANNELS> perChannel{};
        for (int32_t i = 0; i < paths.record.arrivalCount; ++i) {
            ++perChannel[paths.arrivalBuffer[i].channel];
        }
        EXPECT_EQ(paths.record.arrivalTotal, paths.record.arrivalCount);
        for (int32_t c = 0; c < KV_MAX_CHANNELS; ++c) {
            EXPECT_EQ(perChannel[c], statistics.arrivals[c]) << "engine " << engine << " channel " << c;
        }
        EXPECT_GT(statistics.arrivals[0] + statistics.arrivals[1], 0);
        EXPECT_EQ(paths.record.legCount, 0);
        EXPECT_GT(paths.record.legTotal, 0);
    }
}

TEST(RayPaths, KeepsOnlyTheRequestedRaysAndWhatTheBuffersHold) {
    TDesignRecord design = kvtest::QuickDesign(1000, 0.3);
    for (const int32_t engine : kEngines) {
        Paths full(10, 10000, 10000);
        ASSERT_EQ(TraceRays(design, -1, 5, engine, full), "");
        EXPECT_EQ(full.record.rayCount, 5);
        EXPECT_EQ(full.record.legCount, full.record.legTotal);
        EXPECT_EQ(full.rayBuffer[4].emitterRay, 4);
        Paths cut(2, 7, 3);
        ASSERT_EQ(TraceRays(design, -1, 5, engine, cut), "");
        EXPECT_EQ(cut.record.rayCount, 2);
        EXPECT_EQ(cut.record.legCount, 7);
        EXPECT_EQ(cut.record.arrivalCount, 3);
        EXPECT_EQ(cut.record.legTotal, full.record.legTotal);
        EXPECT_EQ(cut.record.arrivalTotal, full.record.arrivalTotal);
        EXPECT_EQ(cut.legBuffer[6].endX, full.legBuffer[6].endX);
    }
    Paths paths(1, 1, 1);
    EXPECT_EQ(TraceRays(design, -1, 0, KV_ENGINE_CLASSIC, paths), "Invalid ray count 0, at least 1");
    EXPECT_EQ(TraceRays(design, 3, 1, KV_ENGINE_CLASSIC, paths), "Invalid emitter 3 for group 0");
}

TEST(RayPaths, AnEmittersRaysAreTracedAfterTheGroupsEarlierRays) {
    TDesignRecord design = kvtest::QuickDesign(50, 0.2);
    kvtest::AddVertex(design, 5, 2, 1);
    kvtest::AddEmitter(design, 1, 5);
    design.groups[0].emitterCount = 2;
    for (const int32_t engine : kEngines) {
        Paths group(100, 20000, 0);
        ASSERT_EQ(TraceRays(design, -1, 100, engine, group), "");
        Paths second(50, 20000, 0);
        ASSERT_EQ(TraceRays(design, 1, 50, engine, second), "");
        ASSERT_EQ(second.record.rayCount, 50);
        EXPECT_EQ(second.rayBuffer[0].emitter, 1);
        const TRayPath& inGroup = group.rayBuffer[50];
        ASSERT_EQ(inGroup.emitter, 1);
        ASSERT_EQ(inGroup.legCount, second.rayBuffer[0].legCount);
        for (int32_t i = 0; i < inGroup.legCount; ++i) {
            EXPECT_EQ(group.legBuffer[inGroup.firstLeg + i].endX, second.legBuffer[i].endX) << engine << " " << i;
        }
    }
}

// The recorded ray `ray` of `paths`: its path, legs and arrivals, bytes that must match wherever it was traced.
std::vector<unsigned char> RayBytes(const Paths& paths, int32_t ray) {
    const TRayPath& path = paths.rayBuffer[ray];
    std::vector<unsigned char> bytes;
    const auto add = [&](const void* data, size_t size) {
        const auto* begin = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), begin, begin + size);
    };
    add(&path.emitter, sizeof path.emitter);
    add(&path.emitterRay, sizeof path.emitterRay);
    add(&path.legCount, sizeof path.legCount);
    add(&path.end, sizeof path.end);
    add(&paths.legBuffer[path.firstLeg], sizeof(TRayLeg) * path.legCount);
    for (int32_t i = 0; i < paths.record.arrivalCount; ++i) {
        const TRayArrival& arrival = paths.arrivalBuffer[i];
        if (arrival.ray == ray) {
            add(&arrival, offsetof(TRayArrival, ray));  // leg and ray are indices into the trace's own buffers
            add(&arrival.channel, sizeof arrival.channel);
            add(&arrival.reflections, sizeof arrival.reflections);
        }
    }
    return bytes;
}

TEST(RayPaths, ARayTracedAloneIsThatRayOfTheTraceOfAllRaysUpToIt) {
    // Two emitters of 50 rays each: the second one's rays follow 50 rays of the first in the group's draws.
    TDesignRecord design = kvtest::QuickDesign(50, 0.2);
    kvtest::AddVertex(design, 5, 2, 1);
    kvtest::AddEmitter(design, 1, 5);
    design.groups[0].emitterCount = 2;
    struct Case {
        int32_t emitter;  // -1: the group's rays
        int32_t ray;      // of the group or of the emitter
    };
    const Case cases[] = {{-1, 0}, {-1, 37}, {-1, 63}, {0, 49}, {1, 20}};
    for (const int32_t engine : kEngines) {
        for (const Case& c : cases) {
            Paths upTo(c.ray + 1, 100000, 100000);
            ASSERT_EQ(TraceRays(design, c.emitter, c.ray + 1, engine, upTo), "");
            Paths alone(1, 10000, 10000);
            alone.record.firstRay = c.ray;
            ASSERT_EQ(TraceRays(design, c.emitter, 1, engine, alone), "");
            ASSERT_EQ(alone.record.rayCount, 1);
            EXPECT_GT(alone.rayBuffer[0].legCount, 0);
            EXPECT_EQ(RayBytes(alone, 0), RayBytes(upTo, c.ray))
                << "engine " << engine << ", emitter " << c.emitter << ", ray " << c.ray;
        }
    }
    // A record made before the first ray could be chosen ends where that field starts and traces from ray 0.
    for (const int32_t engine : kEngines) {
        Paths first(1, 10000, 10000);
        ASSERT_EQ(TraceRays(design, -1, 1, engine, first), "");
        Paths older(1, 10000, 10000);
        older.record.firstRay = 7;  // beyond the caller's size: not read
        older.record.size = offsetof(TRayPaths, firstRay);
        ASSERT_EQ(TraceRays(design, -1, 1, engine, older), "");
        EXPECT_EQ(RayBytes(older, 0), RayBytes(first, 0)) << engine;
    }
    Paths negative(1, 1, 1);
    negative.record.firstRay = -1;
    EXPECT_EQ(TraceRays(design, -1, 1, KV_ENGINE_CLASSIC, negative), "Invalid first ray -1, at least 0");
}

TEST(RayPaths, ACancelStopsTheTraceBeforeTheNextRay) {
    const TDesignRecord design = kvtest::QuickDesign(200, 0.2);
    for (const int32_t engine : kEngines) {
        Paths before(200, 0, 10000);
        const uint8_t set = 1;
        before.record.cancel = &set;
        EXPECT_EQ(TraceRays(design, -1, 200, engine, before), "Cancelled") << engine;
        // During: the byte watched is the last of the first arrival's time, non-zero once the engine keeps it.
        Paths during(200, 0, 10000);
        during.record.cancel = reinterpret_cast<const uint8_t*>(&during.arrivalBuffer[0].timeSeconds) + 7;
        EXPECT_EQ(TraceRays(design, -1, 200, engine, during), "Cancelled") << engine;
        EXPECT_GT(during.record.arrivalCount, 0) << engine;
        EXPECT_LT(during.record.rayCount, 200) << engine;
    }
}

}  // namespace

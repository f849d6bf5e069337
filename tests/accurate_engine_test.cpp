// The accurate engine: the same bytes whatever the machine does in parallel, arrivals at the image-source times,
// and a late decay that agrees with the classic engine's where both measure paths alike.
#include "acoustics/impulse_signal.h"
#include "acoustics/room_analysis.h"
#include "core/worker_pool.h"
#include "model/design_model.h"
#include "support/sample_design.h"
#include "support/simd_levels.h"
#include "support/temp_dir.h"
#include "tracer/accurate_tracer.h"
#include "tracer/tracer.h"

#include "kv/kv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using kvtest::TempDir;

class TTimeRecorder final : public kv::TArrivalSink {
  public:
    void AddArrival(double timeSeconds, double, const double*, int32_t) override { times.push_back(timeSeconds); }
    std::vector<double> times;
};

std::string Render(const TDesignRecord& design, const std::string& file, int32_t engine, int32_t threads,
                   int32_t simdLevel, TRenderStatistics* statistics = nullptr, uint8_t* cancel = nullptr,
                   TProgressCallback progress = nullptr, void* user = nullptr) {
    TProcessSettings settings{sizeof(TProcessSettings), threads, simdLevel, 0, 0, statistics, engine};
    TErrorRecord error{};
    KV_processWith(&design, file.c_str(), &error, cancel, progress, user, 0, &settings);
    return error.failed ? std::string(error.message, strnlen(error.message, sizeof error.message)) : std::string();
}

bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(AccurateEngine, SmallAngleRotationMatchesTheLibraryWithinRounding) {
    for (int i = -1000; i <= 1000; ++i) {
        const double phi = std::numbers::pi / 4 * i / 1000;
        double cosine;
        double sine;
        kv::SmallAngleCosSin(phi, cosine, sine);
        EXPECT_NEAR(cosine, std::cos(phi), 4e-16) << phi;
        EXPECT_NEAR(sine, std::sin(phi), 4e-16) << phi;
    }
}

// The vector reflection leaves in the direction of the classic angle rule, cone and clamping included.
TEST(AccurateEngine, ReflectionByVectorsFollowsTheAngleRule) {
    std::mt19937_64 random(15);
    std::uniform_real_distribution<double> turn(-2 * std::numbers::pi, 2 * std::numbers::pi);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double rayAngle = turn(random);
        const double wallAngle = turn(random);
        const double cone = i % 4 == 0 ? 0.0 : unit(random) * std::numbers::pi / 2;
        const double u = unit(random);
        const double expected = kv::ReflectAngle(rayAngle, wallAngle, cone, u);
        const kv::TDirection direction =
            kv::ReflectDirection(kv::TDirection::Of(rayAngle), std::cos(wallAngle), std::sin(wallAngle), cone, u);
        ASSERT_NEAR(direction.cos, std::cos(expected), 1e-12) << rayAngle << " " << wallAngle << " " << cone;
        ASSERT_NEAR(direction.sin, std::sin(expected), 1e-12) << rayAngle << " " << wallAngle << " " << cone;
    }
}

TEST(AccurateEngine, WritesTheSameBytesAtEveryThreadCountAndInstructionSet) {
    TempDir dir;
    const TDesignRecord design = kvtest::ExactQuickDesign(3000, 0.3);
    TRenderStatistics statistics{};
    statistics.size = sizeof statistics;
    ASSERT_EQ(Render(design, dir.File("reference.wav"), KV_ENGINE_ACCURATE, 1, KV_SIMD_SCALAR, &statistics), "");
    EXPECT_EQ(statistics.engine, KV_ENGINE_ACCURATE);
    const std::vector<uint8_t> reference = kvtest::ReadAll(dir.File("reference.wav"));
    EXPECT_TRUE(Contains(reference, "ICMT"));
    for (const kv::ESimdLevel level : kvtest::SupportedLevels()) {
        for (const int32_t threads : {1, 2, 3}) {
            const int32_t simdLevel = static_cast<int32_t>(level) + KV_SIMD_SCALAR;
            const std::string file = dir.File(std::to_string(threads * 10 + simdLevel) + ".wav");
            ASSERT_EQ(Render(design, file, KV_ENGINE_ACCURATE, threads, simdLevel), "");
            EXPECT_EQ(kvtest::ReadAll(file), reference) << threads << " threads, level " << simdLevel;
        }
    }
    // The classic engine's file is another, and carries no comment.
    ASSERT_EQ(Render(design, dir.File("classic.wav"), KV_ENGINE_CLASSIC, 2, KV_SIMD_BEST, &statistics), "");
    EXPECT_EQ(statistics.engine, KV_ENGINE_CLASSIC);
    const std::vector<uint8_t> classic = kvtest::ReadAll(dir.File("classic.wav"));
    EXPECT_NE(classic, reference);
    EXPECT_FALSE(Contains(classic, "ICMT"));
}

struct TCancelAt {
    std::vector<int32_t> positions;
    uint8_t* cancel;
    int32_t at;
};

TEST(AccurateEngine, ReportsProgressEvery512RaysAndStopsWhenCancelled) {
    TempDir dir;
    const TDesignRecord design = kvtest::ExactQuickDesign(2000, 0.2);
    uint8_t cancel = 0;
    TCancelAt run{{}, &cancel, 1024};
    const auto progress = [](int32_t position, int32_t maximum, void* user) {
        auto& state = *static_cast<TCancelAt*>(user);
        EXPECT_EQ(maximum, 2000);
        state.positions.push_back(position);
        if (position == state.at) {
            *state.cancel = 1;
        }
        return 0;
    };
    TRenderStatistics statistics{};
    statistics.size = sizeof statistics;
    ASSERT_EQ(
        Render(design, dir.File("out.wav"), KV_ENGINE_ACCURATE, 2, KV_SIMD_BEST, &statistics, &cancel, progress, &run),
        "");
    EXPECT_EQ(cancel, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
    // Slow rounds may add reports in between; the regular ones come every 512 rays.
    std::vector<int32_t> regular;
    std::copy_if(run.positions.begin(), run.positions.end(), std::back_inserter(regular),
                 [](int32_t position) { return position % 512 == 0; });
    EXPECT_EQ(regular, (std::vector<int32_t>{0, 512, 1024}));
    EXPECT_EQ(statistics.raysCancelled, 2000 - 1024);
}

// A new design in metres at 44.1 kHz, `maxTime` long, with material slot 1 (`sustain`) for its walls.
TDesignRecord MetricDesign(double maxTime, double sustain) {
    TDesignRecord design;
    kv::MakeNewDesign(design);
    design.scale = 1.0;
    design.maxTime = maxTime;
    design.sampleRate = 44100;
    kvtest::AddMaterial(design, 1, "Wall", sustain);
    return design;
}

// A 6 m x 4 m room of mirrors and a receiver 4 mm long: every arrival before the first second-order image lies
// within one sample of the direct sound or one of the four first-order images, and each of those five arrives.
TEST(AccurateEngine, MirrorRoomArrivalsComeAtTheImageSourceTimes) {
    constexpr double kWidth = 6.0, kDepth = 4.0;
    constexpr double kSourceX = 2.5, kSourceY = 1.8, kReceiverX = 3.6, kReceiverY = 2.3;
    TDesignRecord design = MetricDesign(0.025, 1.0);
    design.directLevel = 8;
    design.density = 0;
    design.materials[1].reflectionCone = 0.0;
    kvtest::AddVertex(design, 0, 0, 0);
    kvtest::AddVertex(design, 1, kWidth, 0);
    kvtest::AddVertex(design, 2, kWidth, kDepth);
    kvtest::AddVertex(design, 3, 0, kDepth);
    kvtest::AddVertex(design, 4, kReceiverX, kReceiverY - 0.002);
    kvtest::AddVertex(design, 5, kReceiverX, kReceiverY + 0.002);
    kvtest::AddVertex(design, 6, kSourceX, kSourceY);
    for (int wall = 0; wall < 4; ++wall) {
        kvtest::AddWall(design, wall, wall, (wall + 1) % 4, 1);
    }
    kvtest::AddWall(design, 4, 4, 5, 1, true);
    design.walls[4].transparent = 1;
    kvtest::AddEmitter(design, 0, 6);
    design.emitters[0].useGlobalRays = 0;
    design.emitters[0].rayCount = 30000;
    design.emitters[0].randomEmit = 0;
    design.emitters[0].cone = 2 * std::numbers::pi;

    const kv::TDesignModel model(design);
    TTimeRecorder recorder;
    kv::TWorkerPool pool(2);
    kv::TAccurateTracer tracer(model, 0, recorder, pool);
    const uint8_t cancel = 0;
    ASSERT_TRUE(tracer.Trace(&cancel, nullptr, nullptr));

    const auto seconds = [](double imageX, double imageY) {
        return std::hypot(imageX - kReceiverX, imageY - kReceiverY) / 344.0;
    };
    const std::vector<double> expected = {seconds(kSourceX, kSourceY), seconds(kSourceX, -kSourceY),
                                          seconds(kSourceX, 2 * kDepth - kSourceY), seconds(-kSourceX, kSourceY),
                                          seconds(2 * kWidth - kSourceX, kSourceY)};
    // Second-order images lie farther out; the nearest are those across two walls that meet at a corner.
    const double firstSecondOrder =
        std::min({seconds(-kSourceX, -kSourceY), seconds(2 * kWidth - kSourceX, -kSourceY),
                  seconds(-kSourceX, 2 * kDepth - kSourceY), seconds(2 * kWidth - kSourceX, 2 * kDepth - kSourceY)});
    const double sample = 1.0 / design.sampleRate;
    std::vector<int> found(expected.size(), 0);
    for (const double time : recorder.times) {
        if (time >= firstSecondOrder - sample) {
            continue;
        }
        const auto near = std::find_if(expected.begin(), expected.end(),
                                       [&](double image) { return std::fabs(time - image) <= sample; });
        ASSERT_NE(near, expected.end()) << "arrival at " << time * 1000 << " ms";
        ++found[near - expected.begin()];
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GT(found[i], 0) << "nothing at " << expected[i] * 1000 << " ms";
    }
}

// The concert hall's stage: the first reflection is that of the side wall, which the image source puts at
// 66.4 ms; the classic engine, measuring legs to wall midpoints, has it far later.
TEST(AccurateEngine, ConcertHallFirstReflectionComesAtTheImageSourceTime) {
    TDesignRecord design;
    TErrorRecord error{};
    KV_loadSetup((std::string(std::getenv("KV_SOURCE_DIR")) + "/examples/concert-hall.kvd").c_str(), &design, &error);
    ASSERT_EQ(error.failed, 0);
    design.maxTime = 0.2;
    const kv::TDesignModel model(design);
    TTimeRecorder recorder;
    kv::TWorkerPool pool(2);
    kv::TAccurateTracer accurate(model, 1, recorder, pool);
    kv::TTracer classic(model, 1, recorder);
    const uint8_t cancel = 0;
    ASSERT_TRUE(accurate.Trace(&cancel, nullptr, nullptr));
    ASSERT_TRUE(classic.Trace(&cancel, nullptr, nullptr));
    EXPECT_NEAR(accurate.FirstArrivals().reflectedSeconds, 0.0664, 0.0015);
    // The classic engine times legs to the middles of the walls and of the rows' 2 m pieces: later still.
    EXPECT_GT(classic.FirstArrivals().reflectedSeconds, accurate.FirstArrivals().reflectedSeconds + 0.005);
}

// T30 per octave band from 250 Hz to 4 kHz of an impulse file's first channel.
std::vector<double> T30s(const std::string& file) {
    const kv::analysis::TImpulseAnalysis analysis = kv::analysis::AnalyzeImpulse(kv::analysis::ReadSignalFile(file));
    std::vector<double> t30;
    for (const double hz : {250.0, 500.0, 1000.0, 2000.0, 4000.0}) {
        const kv::analysis::TBandAnalysis* band = kv::analysis::FindBand(analysis.channels[0], hz);
        t30.push_back(band != nullptr ? band->t30.seconds : 0.0);
    }
    return t30;
}

// A 6 m x 4 m room whose sides are made of 0.5 m wall segments: a leg to a segment's midpoint is never far from
// one to the true hit point, so both engines should see the same decay. Every fifth segment receives.
TDesignRecord SegmentedRoom() {
    TDesignRecord design = MetricDesign(1.2, 0.9);
    design.bitDepth = 32;
    design.directLevel = 0;
    design.density = 2;
    design.windowSize = 100;
    const double corners[5][2] = {{0, 0}, {6, 0}, {6, 4}, {0, 4}, {0, 0}};
    int vertex = 0;
    for (int side = 0; side < 4; ++side) {
        const double length =
            std::hypot(corners[side + 1][0] - corners[side][0], corners[side + 1][1] - corners[side][1]);
        const int steps = static_cast<int>(length / 0.5);
        for (int step = 0; step < steps; ++step) {
            const double f = static_cast<double>(step) / steps;
            kvtest::AddVertex(design, vertex, corners[side][0] + f * (corners[side + 1][0] - corners[side][0]),
                              corners[side][1] + f * (corners[side + 1][1] - corners[side][1]));
            ++vertex;
        }
    }
    for (int wall = 0; wall < vertex; ++wall) {
        kvtest::AddWall(design, wall, wall, (wall + 1) % vertex, 1, wall % 5 == 2);
    }
    kvtest::AddVertex(design, vertex, 1.7, 1.3);
    kvtest::AddEmitter(design, 0, vertex);
    design.emitters[0].useGlobalRays = 0;
    design.emitters[0].rayCount = 30000;
    design.emitters[0].cone = 2 * std::numbers::pi;
    return design;
}

// T30 per band of one engine, the mean over renders with a few seeds: a single render's T30 in the low bands
// varies by up to about 10 % from seed to seed, the mean of three by about 5 %. Beyond that the two engines
// differ a little band by band (up to about 6 % at 500 Hz in means of six seeds): the classic engine's legs
// between segment midpoints put its arrivals on a lattice of path lengths, which colours its tail.
std::vector<double> MeanT30s(const TDesignRecord& design, int32_t engine) {
    constexpr int kSeeds = 3;
    TempDir dir;
    std::vector<double> mean(5, 0.0);
    for (int seed = 0; seed < kSeeds; ++seed) {
        TDesignRecord seeded = design;
        seeded.randomSeed = 1000 + seed;
        EXPECT_EQ(Render(seeded, dir.File("impulse.wav"), engine, 2, KV_SIMD_BEST), "");
        const std::vector<double> t30 = T30s(dir.File("impulse.wav"));
        for (size_t i = 0; i < mean.size(); ++i) {
            mean[i] += t30[i] / kSeeds;
        }
    }
    return mean;
}

TEST(AccurateEngine, LateDecayOfARoomWithoutLongWallsAgreesWithTheClassicEngine) {
    const TDesignRecord design = SegmentedRoom();
    const std::vector<double> classic = MeanT30s(design, KV_ENGINE_CLASSIC);
    const std::vector<double> accurate = MeanT30s(design, KV_ENGINE_ACCURATE);
    // Each band within that spread, and the five together within 3 %.
    double meanRatio = 0.0;
    for (size_t i = 0; i < classic.size(); ++i) {
        EXPECT_NEAR(accurate[i] / classic[i], 1.0, 0.10) << "band " << i;
        meanRatio += accurate[i] / classic[i] / static_cast<double>(classic.size());
    }
    EXPECT_NEAR(meanRatio, 1.0, 0.03);
}

}  // namespace

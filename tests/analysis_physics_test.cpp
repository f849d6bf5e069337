// The rendered impulse of a closed room against diffuse-field theory: the broadband T30 of a rectangle of one
// material lies within 15 % of the two-dimensional Eyring time and moves with the absorption as it says.
#include "acoustics/room_analysis.h"
#include "acoustics/room_estimate.h"
#include "support/engine_calls.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

int32_t IgnoreProgress(int32_t, int32_t, void*) { return 0; }

// A 6 x 4 m room of one material with walls cut into 0.5 m pieces (each leg of a ray is measured to the
// middle of the wall it meets, so short walls keep the paths true), reflections scattered over the editor's
// default cone of 45 degrees, lossless air and a short transparent, lossless microphone near the middle.
// (Wider cones send more rays off along a wall, and into its corner, where they lose energy at both walls
// without getting anywhere: the decay then runs faster than a diffuse field's.)
TDesignRecord ClosedRoom(double absorption) {
    TDesignRecord design;
    kv::MakeNewDesign(design);
    design.maxTime = 1.6;
    design.minPower = 1e-4;  // rays live for 80 dB
    design.bitDepth = 32;
    design.windowSize = 20;
    design.globalRays = 20000;
    design.randomSeed = 99;
    design.materials[0].sustain = 1.0;  // no loss in the air
    kvtest::AddMaterial(design, 1, "Wall", std::sqrt(1.0 - absorption));
    kvtest::AddMaterial(design, 2, "Microphone", 1.0);
    for (const int m : {1, 2}) {
        for (int k = 0; k < KV_BAND_COUNT; ++k) {
            design.materials[m].bandGain[k] = 1.0;
        }
    }
    int vertex = 0, wall = 0;
    const double corners[][2] = {{-3, -2}, {3, -2}, {3, 2}, {-3, 2}};
    for (int side = 0; side < 4; ++side) {
        const double* from = corners[side];
        const double* to = corners[(side + 1) % 4];
        const int pieces = static_cast<int>(std::lround(std::hypot(to[0] - from[0], to[1] - from[1]) / 0.5));
        for (int p = 0; p < pieces; ++p) {
            kvtest::AddVertex(design, vertex++, from[0] + (to[0] - from[0]) * p / pieces,
                              from[1] + (to[1] - from[1]) * p / pieces);
        }
    }
    for (int v = 0; v < vertex; ++v) {
        kvtest::AddWall(design, wall++, v, (v + 1) % vertex, 1);
    }
    kvtest::AddVertex(design, vertex, 0.6, -0.2);
    kvtest::AddVertex(design, vertex + 1, 0.6, 0.3);
    kvtest::AddWall(design, wall, vertex, vertex + 1, 2, true);
    design.walls[wall].transparent = 1;
    kvtest::AddVertex(design, vertex + 2, -1.7, 0.4);
    kvtest::AddEmitter(design, 0, vertex + 2);
    design.emitters[0].cone = 2 * M_PI;
    return design;
}

double RenderedBroadbandT30(const TDesignRecord& design, const kvtest::TempDir& dir) {
    const std::string file = dir.File("room.wav");
    TErrorRecord error{};
    uint8_t cancel = 0;
    KV_process(&design, file.c_str(), &error, &cancel, IgnoreProgress, nullptr, 0);
    EXPECT_EQ(kvtest::MessageOf(error), "");
    const auto analysis = kv::analysis::AnalyzeImpulse(kv::analysis::ReadSignalFile(file));
    const auto& t30 = analysis.channels.at(0).broadband.t30;
    EXPECT_FALSE(t30.rangeTooShort);
    return t30.seconds;
}

TEST(RoomPhysics, BroadbandT30OfAClosedRoomFollowsEyring) {
    kvtest::TempDir dir;
    double previousT30 = 0.0, previousEyring = 0.0;
    for (const double absorption : {0.3, 0.1}) {
        const TDesignRecord design = ClosedRoom(absorption);
        const auto estimate = kv::analysis::EstimateRoom(design);
        ASSERT_TRUE(estimate.closed);
        EXPECT_NEAR(estimate.areaSquareMetres, 24.0, 1e-9);
        const double eyring = estimate.midEyringSeconds;
        const double t30 = RenderedBroadbandT30(design, dir);
        EXPECT_NEAR(t30, eyring, 0.15 * eyring)
            << "absorption " << absorption << ", Sabine " << estimate.midSabineSeconds;
        if (previousT30 > 0.0) {
            // Less absorption rings longer, by about the ratio theory gives.
            EXPECT_GT(t30, previousT30);
            EXPECT_NEAR(t30 / previousT30, eyring / previousEyring, 0.15 * eyring / previousEyring);
        }
        previousT30 = t30;
        previousEyring = eyring;
    }
}

}  // namespace

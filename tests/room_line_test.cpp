// The main window's "Room" line: the Sabine and Eyring times of the plan at its scale, or why there are none.
#include "analysis/room_line.h"

#include "design/plan_checks.h"
#include "support/sample_design.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The sample design's 10 x 8 room with walls that take 20 % of the energy at every frequency, and no air.
TDesignRecord FifthAbsorbedRoom(double scale) {
    TDesignRecord design = kvtest::SampleDesign();
    design.materials[0].used = 0;
    design.airFactor = 1.0;
    design.materials[1].sustain = std::sqrt(0.8);
    for (double& gain : design.materials[1].bandGain) {
        gain = 1.0;
    }
    design.scale = scale;
    return design;
}

}  // namespace

TEST(RoomLine, GivesSabineAndEyringAtTheDesignsScale) {
    // At scale s the room is 10 s x 8 s metres: T60 = 6 ln 10 pi S / (c L a), with -ln(1 - a) for a in Eyring's.
    struct Case {
        double scale;
        const char* text;
    } const cases[] = {
        {1.5, "T60 Sabine 2.10 s, Eyring 1.88 s at 500 Hz–1 kHz (180 m², 54 m of wall faces)"},
        {3.0, "T60 Sabine 4.21 s, Eyring 3.77 s at 500 Hz–1 kHz (720 m², 108 m of wall faces)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelvara::RoomLineText(FifthAbsorbedRoom(c.scale)).toStdString(), c.text) << c.scale;
    }
    const QStringList details = kelvara::RoomLineDetails(FifthAbsorbedRoom(1.5)).split('\n');
    ASSERT_EQ(details.size(), 10);
    EXPECT_EQ(details[5].toStdString(), "1 kHz: Sabine 2.10 s, Eyring 1.88 s, absorption 0.20");
}

TEST(RoomLine, SaysWhyAnOpenPlanHasNoEstimate) {
    TDesignRecord design = FifthAbsorbedRoom(1.0);
    design.walls[2].used = 0;
    const QString text = kelvara::RoomLineText(design);
    EXPECT_TRUE(text.startsWith("no estimate")) << text.toStdString();
    EXPECT_EQ(kelvara::RoomLineDetails(design), text);
}

// The room line and the plan checks call a plan closed by one rule, so on every plan they agree: a room line with
// an estimate exactly when no emitter stands outside a closed room.
TEST(RoomLine, AgreesWithTheChecksOnWhetherThePlanIsClosed) {
    const auto wall = [](TDesignRecord& d, int slot, int a, double ax, double ay, int b, double bx, double by) {
        kvtest::AddVertex(d, a, ax, ay);
        kvtest::AddVertex(d, b, bx, by);
        kvtest::AddWall(d, slot, a, b, 1);
    };
    struct Case {
        const char* name;
        std::function<void(TDesignRecord&)> change;
        bool closed;
    };
    // The sample room spans (-5, -4) to (5, 4) with its emitter at (-2, 0).
    const Case cases[] = {
        {"the room", [](TDesignRecord&) {}, true},
        {"a partition from a corner",
         [](TDesignRecord& d) {
             kvtest::AddVertex(d, 5, 0, 0);
             kvtest::AddWall(d, 4, 0, 5, 1);
         },
         true},
        {"a wall from corner to corner", [](TDesignRecord& d) { kvtest::AddWall(d, 4, 1, 3, 1); }, true},
        {"a wall standing free", [&](TDesignRecord& d) { wall(d, 4, 5, 2, -1, 6, 2, 1); }, true},
        {"a pillar",
         [&](TDesignRecord& d) {
             wall(d, 4, 5, 2, -1, 6, 3, -1);
             wall(d, 5, 7, 3, 1, 8, 2, 1);
             kvtest::AddWall(d, 6, 6, 7, 1);
             kvtest::AddWall(d, 7, 8, 5, 1);
         },
         true},
        {"a side left out", [](TDesignRecord& d) { d.walls[3].used = 0; }, false},
        {"a side of glass rays pass", [](TDesignRecord& d) { d.walls[2].transparent = 1; }, false},
        {"a side of two walls touching at unshared vertices",
         [&](TDesignRecord& d) {
             d.walls[1].used = 0;
             wall(d, 4, 5, 5, -4, 6, 5, 0);
             wall(d, 5, 7, 5, 0, 8, 5, 4);
         },
         false},
    };
    for (const Case& c : cases) {
        TDesignRecord design = FifthAbsorbedRoom(1.0);
        c.change(design);
        const bool estimated = !kelvara::RoomLineText(design).startsWith("no estimate");
        const std::vector<kv::analysis::TPlanProblem> problems = kv::analysis::CheckPlan(design);
        const bool enclosed =
            std::none_of(problems.begin(), problems.end(), [](const kv::analysis::TPlanProblem& problem) {
                return problem.check == kv::analysis::ECheck::EmitterNotEnclosed;
            });
        EXPECT_EQ(estimated, c.closed) << c.name;
        EXPECT_EQ(enclosed, c.closed) << c.name;
    }
}

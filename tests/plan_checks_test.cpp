// The plan checks, each on a small plan that shows its problem: a closed room that passes every check, changed
// one way at a time.
#include "design/plan_checks.h"

#include "support/sample_design.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace ka = kv::analysis;
using EKind = ka::TPlanObject::EKind;

// The sample room (15 x 12 m of concrete at sustain 0.9, an emitter at (-3, 0) m looking along +x), long enough
// for its rays to fall below the gate.
TDesignRecord CleanRoom() {
    TDesignRecord design = kvtest::SampleDesign();
    design.maxTime = 2.5;
    return design;
}

struct Expected {
    ka::ECheck check;
    std::vector<std::pair<EKind, int32_t>> objects;
};

void ExpectProblems(const std::vector<ka::TPlanProblem>& problems, const std::vector<Expected>& expected) {
    ASSERT_EQ(problems.size(), expected.size());
    for (size_t i = 0; i < problems.size(); ++i) {
        SCOPED_TRACE(problems[i].message);
        EXPECT_EQ(problems[i].check, expected[i].check);
        EXPECT_FALSE(problems[i].message.empty());
        ASSERT_EQ(problems[i].objects.size(), expected[i].objects.size());
        for (size_t k = 0; k < expected[i].objects.size(); ++k) {
            EXPECT_EQ(problems[i].objects[k].kind, expected[i].objects[k].first);
            EXPECT_EQ(problems[i].objects[k].slot, expected[i].objects[k].second);
        }
    }
}

void AddWallBetween(TDesignRecord& design, int wall, int vertexA, double ax, double ay, int vertexB, double bx,
                    double by) {
    kvtest::AddVertex(design, vertexA, ax, ay);
    kvtest::AddVertex(design, vertexB, bx, by);
    kvtest::AddWall(design, wall, vertexA, vertexB, 1);
}

TEST(PlanChecks, EachCheckFindsItsProblemAndOnlyThat) {
    struct Case {
        const char* name;
        std::function<void(TDesignRecord&)> change;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"a closed room", [](TDesignRecord&) {}, {}},
        {"a wall of no length",
         [](TDesignRecord& d) { AddWallBetween(d, 4, 5, 3, 2, 6, 3, 2); },
         {{ka::ECheck::ZeroLengthWall, {{EKind::Wall, 4}}}}},
        {"a wall along another",
         [](TDesignRecord& d) { AddWallBetween(d, 4, 5, -3, -4, 6, 3, -4); },
         {{ka::ECheck::OverlappingWalls, {{EKind::Wall, 0}, {EKind::Wall, 4}}}}},
        {"two walls crossing",
         [](TDesignRecord& d) {
             AddWallBetween(d, 4, 5, 2, -1, 6, 4, 1);
             AddWallBetween(d, 5, 7, 2, 1, 8, 4, -1);
         },
         {{ka::ECheck::CrossingWalls, {{EKind::Wall, 4}, {EKind::Wall, 5}}}}},
        {"an open side",
         [](TDesignRecord& d) { d.walls[3].used = 0; },
         {{ka::ECheck::EmitterNotEnclosed, {{EKind::Emitter, 0}}}}},
        {"an emitter outside the room aimed at it",
         [](TDesignRecord& d) { d.vertices[4].x = -8; },
         {{ka::ECheck::EmitterNotEnclosed, {{EKind::Emitter, 0}}}}},
        {"an emitter against a wall",
         [](TDesignRecord& d) {
             d.vertices[4].x = 4.95;
             d.emitters[0].cone = 0.5;
         },
         {{ka::ECheck::EmitterFacingWall, {{EKind::Emitter, 0}, {EKind::Wall, 1}}}}},
        {"a ticked group without emitters",
         [](TDesignRecord& d) { kvtest::AddGroup(d, 1, "Empty", true); },
         {{ka::ECheck::GroupWithoutEmitters, {{EKind::Group, 1}}}}},
        {"an unticked group without emitters", [](TDesignRecord& d) { kvtest::AddGroup(d, 1, "Spare", false); }, {}},
        {"channels below the one used",
         [](TDesignRecord& d) { d.walls[1].channel = 2; },
         {{ka::ECheck::ChannelWithoutReceiver, {{EKind::Channel, 0}}},
          {ka::ECheck::ChannelWithoutReceiver, {{EKind::Channel, 1}}}}},
        {"an impulse shorter than the decay to the gate",
         [](TDesignRecord& d) { d.maxTime = 0.5; },
         {{ka::ECheck::GateBeyondTimeLimit, {{EKind::Material, 1}}}}},
        {"a mirror material",
         [](TDesignRecord& d) { d.materials[1].sustain = 1.0; },
         {{ka::ECheck::GateBeyondTimeLimit, {{EKind::Material, 1}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDesignRecord design = CleanRoom();
        c.change(design);
        ExpectProblems(ka::CheckPlan(design), c.expected);
    }
}

TEST(PlanChecks, EmitterShareOfEscapingDirectionsIsExact) {
    // Without the left wall, the directions from (-3, 0) m that leave run between the two left corners (-7.5, -6)
    // and (-7.5, 6) m: 2 atan(6 / 4.5) of the full turn. The cone (+-30 degrees about +x) meets the far wall.
    TDesignRecord design = CleanRoom();
    design.walls[3].used = 0;
    const std::vector<ka::TPlanProblem> problems = ka::CheckPlan(design);
    ASSERT_EQ(problems.size(), 1u);
    const double share = 100.0 * 2.0 * std::atan(6.0 / 4.5) / (2.0 * std::numbers::pi);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.0f %% of the directions around it", share);
    EXPECT_NE(problems[0].message.find(expected), std::string::npos) << problems[0].message;
    EXPECT_NE(problems[0].message.find(", 0 % of its cone"), std::string::npos) << problems[0].message;
}

TEST(PlanChecks, TracedFindingsNameEscapesAndUnreachedReceivers) {
    const TDesignRecord design = CleanRoom();
    ExpectProblems(ka::CheckTracedPlan(design, {1000, 10, {1}}), {});  // 1 %: too few to hear
    ExpectProblems(ka::CheckTracedPlan(design, {1000, 11, {}}),
                   {{ka::ECheck::RaysEscape, {}}, {ka::ECheck::ReceiverUnreached, {{EKind::Wall, 1}}}});
    ExpectProblems(ka::CheckTracedPlan(design, {}), {});  // nothing traced: nothing to say about receivers
}

}  // namespace

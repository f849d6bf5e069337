// Materials from absorption coefficients and back, the shipped presets, the diffuse-field estimates of a plan
// and the advice about windows too short for the band gains in use.
#include "acoustics/absorption.h"
#include "acoustics/impulse_signal.h"
#include "acoustics/room_estimate.h"
#include "generation.h"
#include "model/design_model.h"

#include "kv/design_record.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <sstream>

namespace {

using kv::analysis::TAbsorption;
using kv::analysis::TMaterialGains;

// Tests the conversion between octave-band absorption coefficients and a material's sustain and
// band gains, the preset list, the diffuse-field estimate of a room and the advice on short
// windows. The absorption tests work on plain values, while the room and advice tests draw a floor
// plan with Plan, which hands out vertex, wall and material slots in order, and pass its design
// on. StepLeakageDb computes a filter's leakage independently, to check the lowest shapeable
// frequency. The last test sends the window facts through an engine comment and back.
TEST(Absorption, MaterialOfEqualCoefficientsIsItsSustainAlone) {
    // Sustain is an amplitude factor and absorption an energy loss: sqrt(1 - 0.19) = 0.9, which
    // leaves nothing for the band gains to do.
    const TMaterialGains material = kv::analysis::MaterialFromAbsorption({0.19, 0.19, 0.19, 0.19, 0.19, 0.19});
    EXPECT_NEAR(material.sustain, 0.9, 1e-12);
    for (const double gain : material.bandGain) {
        EXPECT_NEAR(gain, 1.0, 1e-12);
    }
    for (const double alpha : kv::analysis::AbsorptionOfMaterial(material)) {
        EXPECT_NEAR(alpha, 0.19, 1e-12);
    }
}

TEST(Absorption, CoefficientsOfAMaterialFollowItsInterpolatedBandGains) {
    // Gains interpolate linearly in frequency: 250 Hz lies 100/170 of the way from 150 Hz (1) to 320 Hz (0.5),
    // 500 Hz 180/480 of the way from 320 Hz to 800 Hz (1).
    TMaterialGains material{0.9, {1, 1, 0.5, 1, 1, 1, 1, 1}};
    const TAbsorption alpha = kv::analysis::AbsorptionOfMaterial(material);
    // At 250 Hz the gain is 1 - 0.5 * 100/170 = 0.70588, and 1 - (0.9 * 0.70588)^2 = 0.5964014. At
    // 500 Hz it is 0.6875, which gives 0.6171484. The other octaves lie between two gains of 1 and
    // keep 0.19.
    const TAbsorption expected = {0.19, 0.5964014, 0.6171484, 0.19, 0.19, 0.19};
    for (int i = 0; i < kv::analysis::kAbsorptionBandCount; ++i) {
        EXPECT_NEAR(alpha[i], expected[i], 1e-6) << kv::analysis::kAbsorptionBandHz[i];
    }
}

TEST(Absorption, EveryPresetMakesAMaterialWithinTheGainRangeAndComesBackClose) {
    const auto& presets = kv::analysis::AbsorptionPresets();
    ASSERT_GE(presets.size(), 30u);
    for (const auto& preset : presets) {
        EXPECT_FALSE(preset.name.empty() || preset.category.empty() || preset.source.empty());
        const TMaterialGains material = kv::analysis::MaterialFromAbsorption(preset.absorption);
        EXPECT_LE(material.sustain, 1.0) << preset.name;
        double largestGain = 0.0, largestStep = 0.0, worst = 0.0;
        for (const double gain : material.bandGain) {
            EXPECT_LE(gain, 1.0 + 1e-12) << preset.name;
            largestGain = std::max(largestGain, gain);
        }
        // The sustain carries the overall level and the gains only the shape, so the largest gain
        // must be 1; otherwise the same material could be split between the two in many ways.
        EXPECT_NEAR(largestGain, 1.0, 1e-12) << preset.name;
        const TAbsorption back = kv::analysis::AbsorptionOfMaterial(material);
        for (int i = 0; i < kv::analysis::kAbsorptionBandCount; ++i) {
            worst = std::max(worst, std::abs(back[i] - preset.absorption[i]));
            if (i > 0) {
                largestStep = std::max(largestStep, std::abs(preset.absorption[i] - preset.absorption[i - 1]));
            }
        }
        // The gains sit at 0, 150, 320, 800, 1800 and 4000 Hz, not at the octave centres: a steep step between
        // two octaves moves the reading at the octave centre between them.
        EXPECT_LE(worst, largestStep <= 0.15 ? 0.06 : 0.13) << preset.name;
    }
}

TEST(Absorption, PresetsHoldThePublishedValuesAndMatchTheDataFile) {
    const auto& presets = kv::analysis::AbsorptionPresets();
    const auto brick = std::find_if(presets.begin(), presets.end(),
                                    [](const auto& preset) { return preset.name == "Brick, unglazed"; });
    // Must hold before brick is dereferenced below.
    ASSERT_NE(brick, presets.end());
    EXPECT_EQ(brick->absorption, (TAbsorption{0.03, 0.03, 0.03, 0.04, 0.05, 0.07}));
    EXPECT_NE(brick->source.find("Barron"), std::string::npos);

    // The test needs KV_SOURCE_DIR set to the source tree, because a std::string cannot be built
    // from the null pointer getenv returns for an unset variable.
    std::ifstream file(std::string(std::getenv("KV_SOURCE_DIR")) + "/data/absorption_presets.json");
    std::stringstream text;
    text << file.rdbuf();
    const auto fromFile = kv::analysis::ParseAbsorptionPresets(text.str());
    // The loop indexes both lists by position, so the sizes must agree first; the order of the
    // presets is compared as well.
    ASSERT_EQ(fromFile.size(), presets.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(fromFile[i].name, presets[i].name);
        EXPECT_EQ(fromFile[i].absorption, presets[i].absorption);
    }
}

TEST(Absorption, RejectsCoefficientsOutsideZeroToOneAndMalformedPresets) {
    EXPECT_THROW(kv::analysis::MaterialFromAbsorption({0.1, 0.2, 1.2, 0.3, 0.3, 0.3}), kv::analysis::EAnalysisError);
    EXPECT_THROW(kv::analysis::MaterialFromAbsorption({-0.1, 0.2, 0.2, 0.3, 0.3, 0.3}), kv::analysis::EAnalysisError);
    const std::string band = R"("bandsHz": [125, 250, 500, 1000, 2000, 4000])";
    // In turn: JSON that breaks off, a band list with two entries instead of six, a coefficient of
    // 2, and a material without a category.
    for (const std::string& text : std::vector<std::string>{
             "{", R"({"bandsHz": [125, 250], "materials": []})",
             "{" + band + R"(, "materials": [{"name": "x", "category": "y", "absorption": [0, 0, 0, 0, 0, 2],
                                          "source": "z"}]})",
             "{" + band + R"(, "materials": [{"name": "x", "absorption": [0, 0, 0, 0, 0, 0], "source": "z"}]})"}) {
        EXPECT_THROW(kv::analysis::ParseAbsorptionPresets(text), kv::analysis::EAnalysisError) << text;
    }
}

// A design in metres (scale 2: coordinates are given in metres and stored halved), with a lossless air.
class Plan {
  public:
    // Slot 0 is the air, so the default wall material lands in slot 1. Its sustain of sqrt(0.8)
    // reflects 80 % of the energy, which makes the absorption 0.2 in each band.
    Plan() {
        kv::MakeNewDesign(design_);
        design_.scale = 2.0;
        design_.materials[0].sustain = 1.0;
        material_ = AddMaterial("Wall", std::sqrt(0.8), {1, 1, 1, 1, 1, 1, 1, 1});
    }
    int AddMaterial(const char* name, double sustain, const std::array<double, KV_BAND_COUNT>& gains) {
        TMaterialSlot& slot = design_.materials[materials_];
        slot.used = 1;
        kv::SetTextField(slot.name, name);
        kv::analysis::SetGains(slot, {sustain, gains});
        // The index returned is the one that Wall and Rectangle take as a material.
        return materials_++;
    }
    int Vertex(double x, double y) {
        // With scale 2 a stored 5 stands for 10 m, so estimates in metres come out right only if
        // the coordinates are halved here.
        design_.vertices[vertices_] = TVertexSlot{1, -1, x / 2, y / 2};
        return vertices_++;
    }
    void Wall(int a, int b, bool transparent = false, int material = -1) {
        TWallSlot& wall = design_.walls[walls_++];
        wall.used = 1;
        wall.vertexA = a;
        wall.vertexB = b;
        wall.transparent = transparent ? 1 : 0;
        // A negative index stands for the default material made in the constructor.
        wall.material = material < 0 ? material_ : material;
    }
    // Four walls around `width` x `depth` metres, the last of `lastMaterial`.
    void Rectangle(double width, double depth, int lastMaterial) {
        const int a = Vertex(0, 0), b = Vertex(width, 0), c = Vertex(width, depth), d = Vertex(0, depth);
        Wall(a, b);
        Wall(b, c);
        Wall(c, d);
        // In a fresh plan this is wall 3, which the window advice test relies on when it swaps the
        // material.
        Wall(d, a, false, lastMaterial);
    }
    // A closed polygon through `corners`, each side cut into `pieces` walls.
    void Loop(const std::vector<std::pair<double, double>>& corners, int pieces = 1) {
        // Remembering the start lets a plan hold several loops, such as a room and a pillar, each
        // closing on its own first vertex.
        const int first = vertices_;
        for (size_t i = 0; i < corners.size(); ++i) {
            const auto [x0, y0] = corners[i];
            const auto [x1, y1] = corners[(i + 1) % corners.size()];
            for (int p = 0; p < pieces; ++p) {
                // Only the start of each piece is added, since its end is the start of the next
                // piece or side; adding both would double the vertices. The product is a double,
                // so dividing by pieces does not truncate.
                Vertex(x0 + (x1 - x0) * p / pieces, y0 + (y1 - y0) * p / pieces);
            }
        }
        for (int v = first; v < vertices_; ++v) {
            // The last vertex joins back to the first, which closes the polygon.
            Wall(v, v + 1 < vertices_ ? v + 1 : first);
        }
    }
    // Returned by reference, so that a test can change the design after drawing the plan.
    TDesignRecord& Design() { return design_; }

  private:
    TDesignRecord design_;
    int material_ = 0;
    int materials_ = 1;
    int vertices_ = 0;
    int walls_ = 0;
};

TEST(RoomEstimate, RectangleOfOneMaterialGivesTheTwoDimensionalSabineAndEyringTimes) {
    // Cutting a 10 m side into five walls leaves the geometry as it was, so both runs must give
    // the same figures.
    for (const int pieces : {1, 5}) {
        Plan plan;
        plan.Loop({{0, 0}, {10, 0}, {10, 6}, {0, 6}}, pieces);
        const auto estimate = kv::analysis::EstimateRoom(plan.Design());
        ASSERT_TRUE(estimate.closed);
        EXPECT_NEAR(estimate.areaSquareMetres, 60.0, 1e-9);
        EXPECT_NEAR(estimate.perimeterMetres, 32.0, 1e-9);
        // The mean free path in two dimensions is pi * area / perimeter = pi * 60 / 32.
        EXPECT_NEAR(estimate.meanFreePathMetres, 5.8904862, 1e-6);
        ASSERT_EQ(estimate.bands.size(), 9u);
        for (const auto& band : estimate.bands) {
            EXPECT_NEAR(band.meanAbsorption, 0.2, 1e-12);
            // Sabine is 6 ln(10) * 5.8905 / (344 * 0.2) = 1.18285 s, with sound at 344 m/s. Eyring
            // puts -ln(1 - 0.2) = 0.22314 in place of 0.2, which gives the shorter 1.06017 s.
            EXPECT_NEAR(band.sabineSeconds, 1.1828499, 1e-6);
            EXPECT_NEAR(band.eyringSeconds, 1.0601695, 1e-6);
        }
        EXPECT_NEAR(estimate.midEyringSeconds, 1.0601695, 1e-6);
    }
}

TEST(RoomEstimate, AirWithoutAnAirMaterialTakesTheDesignsFactorPerMetre) {
    Plan plan;
    plan.Loop({{0, 0}, {10, 0}, {10, 6}, {0, 6}});
    TDesignRecord& design = plan.Design();
    // With the air material switched off, the estimate falls back on airFactor.
    design.materials[0].used = 0;
    design.airFactor = 0.9995;
    const auto estimate = kv::analysis::EstimateRoom(design);
    // The factor applies to amplitude, so the energy loss is -2 ln(0.9995) = 0.00100025 per metre.
    // Over the mean free path that adds 0.00589 to the 0.2 of the walls, which shortens both
    // times.
    EXPECT_NEAR(estimate.bands[4].airLossPerMetre, 1.00025e-3, 1e-8);
    EXPECT_NEAR(estimate.bands[4].sabineSeconds, 1.1490006, 1e-6);
    EXPECT_NEAR(estimate.bands[4].eyringSeconds, 1.0328965, 1e-6);
}

TEST(RoomEstimate, PillarsTakeAreaInteriorWallsCountBothFacesAndOutsideWallsNone) {
    Plan plan;
    plan.Loop({{0, 0}, {10, 0}, {10, 6}, {0, 6}});
    plan.Loop({{4, 2}, {5, 2}, {5, 3}, {4, 3}});            // a 1 x 1 m pillar
    // C++ leaves open which Vertex call runs first, but either order gives the same segment.
    plan.Wall(plan.Vertex(1, 1), plan.Vertex(1, 4));        // free-standing, 3 m
    plan.Wall(plan.Vertex(7, 1), plan.Vertex(7, 5), true);  // transparent, 4 m
    plan.Wall(plan.Vertex(20, 0), plan.Vertex(20, 10));     // outside the room
    const auto estimate = kv::analysis::EstimateRoom(plan.Design());
    ASSERT_TRUE(estimate.closed);
    EXPECT_NEAR(estimate.areaSquareMetres, 59.0, 1e-9);
    EXPECT_NEAR(estimate.perimeterMetres, 36.0, 1e-9);
    // Both faces of the 3 m and the 4 m wall count, 2 * (3 + 4) = 14, and the transparent one
    // counts like the other. With the 32 m outline and the pillar's 4 m, the mean free path is
    // taken over 36 + 14 = 50 m.
    EXPECT_NEAR(estimate.interiorFacesMetres, 14.0, 1e-9);
    EXPECT_NEAR(estimate.meanFreePathMetres, std::numbers::pi * 59.0 / 50.0, 1e-9);
}

TEST(RoomEstimate, AnOpenPlanHasNoDiffuseField) {
    Plan plan;
    const int a = plan.Vertex(0, 0), b = plan.Vertex(10, 0), c = plan.Vertex(10, 6), d = plan.Vertex(0, 6);
    plan.Wall(a, b);
    plan.Wall(b, c);
    plan.Wall(c, d);
    plan.Wall(d, a, true);  // a transparent side lets rays out
    const auto estimate = kv::analysis::EstimateRoom(plan.Design());
    EXPECT_FALSE(estimate.closed);
    // The times are NaN rather than zero, so callers have to look at closed or test for NaN before
    // they use them.
    EXPECT_TRUE(std::isnan(estimate.midSabineSeconds));
    EXPECT_TRUE(estimate.bands.empty());
}

// The gain at `hz` of the kernel the impulse renders for a gain curve of 0 below `stepHz` and 1 above:
// sum over the taps u = -H..H-1 of window(u) * integral of G(nu) cos(pi nu u) d nu, at `hz` (H = size / 2).
double StepLeakageDb(int32_t windowType, int32_t size, double rate, double stepHz, double hz) {
    const int half = size / 2;
    // Frequency as a fraction of half the sample rate, so that 1 is the top of the integral: 1323
    // Hz at 44.1 kHz gives 0.06.
    const double step = 2.0 * stepHz / rate;
    double real = 0.0, imaginary = 0.0;
    for (int u = -half; u < half; ++u) {
        const double x = std::numbers::pi * u / half;
        // The order must match the window type numbers 0 to 5, because windowType indexes this
        // array directly.
        const double window[] = {std::cos(0.5 * x),
                                 std::pow(std::cos(0.5 * x), 2),
                                 std::pow(std::cos(0.5 * x), 4),
                                 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2 * x),
                                 0.5 + 0.5 * std::cos(x),
                                 0.54 + 0.46 * std::cos(x)};
        const double pu = std::numbers::pi * u;
        // The integral of cos(pi nu u) from step to 1. At u = 0 the quotient would be 0 / 0, so
        // its limit 1 - step is written out.
        const double tap = u == 0 ? 1.0 - step : (std::sin(pu) - std::sin(pu * step)) / pu;
        real += window[windowType] * tap * std::cos(2 * std::numbers::pi * hz * u / rate);
        imaginary -= window[windowType] * tap * std::sin(2 * std::numbers::pi * hz * u / rate);
    }
    // The squared magnitude is a power, hence the factor 10; a gain of 1 reads as about 0 dB.
    return 10 * std::log10(real * real + imaginary * imaginary);
}

TEST(RoomEstimate, BelowTheLowestShapeableFrequencyTheBandsAboveLeakIn) {
    for (int32_t type = 0; type < 6; ++type) {
        for (const int32_t size : {100, 600}) {
            const double rate = 44100;
            const double lowest = kv::analysis::LowestShapeableHz(size, type, rate);
            // A band an octave below a change of gain: kept out below -34 dB from the limit up, not below it.
            EXPECT_LT(StepLeakageDb(type, size, rate, 2 * lowest, lowest), -34.0) << type << " " << size;
            EXPECT_GT(StepLeakageDb(type, size, rate, lowest, lowest / 2), -30.0) << type << " " << size;
        }
    }
    // Window type 3 with 100 taps: 3 * 44100 / 100 = 1323.
    EXPECT_NEAR(kv::analysis::LowestShapeableHz(100, 3, 44100), 1323.0, 1e-9);
}

TEST(RoomEstimate, AdvisesAWindowTooShortForTheLowBandGainsInUse) {
    Plan plan;
    const int damped = plan.AddMaterial("Damped", 0.95, {0.3, 0.3, 0.3, 1, 1, 1, 1, 1});
    plan.Rectangle(10, 6, damped);
    TDesignRecord& design = plan.Design();
    auto advice = kv::analysis::DesignAdvice(design);
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_EQ(advice[0].kind, kv::analysis::EAdviceKind::WindowTooShortForBandGains);
    EXPECT_EQ(advice[0].message,
              "window 100 cannot shape bands below about 1 kHz at 44.1 kHz (band gains of Damped lie there; window "
              "600 shapes down to about 250 Hz)");
    design.windowSize = 600;
    EXPECT_TRUE(kv::analysis::DesignAdvice(design).empty());
    design.windowSize = 100;
    // Wall 3 was the only one made of Damped. The material is still defined, yet the advice must
    // go, as only materials on walls count.
    design.walls[3].material = 1;  // the flat material
    EXPECT_TRUE(kv::analysis::DesignAdvice(design).empty());
}

// An accurate render's file states its window and the band gains in use, so that an analysis of the file alone
// gives the design's window advice; a classic file states nothing, and a comment that is cut short gives nothing.
TEST(RoomEstimate, TheAccurateEnginesCommentCarriesTheWindowAdviceOfItsDesign) {
    Plan plan;
    // Quotes and a backslash in the name show that the comment escapes names and the parser
    // restores them, as quotes also delimit names there.
    const int damped = plan.AddMaterial("Damped \"wool\" \\ 2", 0.95, {0.3, 0.3, 0.3, 1, 1, 1, 1, 1});
    plan.AddMaterial("Unused", 0.9, {0.2, 0.2, 1, 1, 1, 1, 1, 1});
    plan.Rectangle(10, 6, damped);
    TDesignRecord& design = plan.Design();
    design.sampleRate = 48000;
    // Built after the last change to the design, since EngineComment is given both and they have
    // to agree.
    const kv::TDesignModel model(design);
    const std::string comment = kv::EngineComment(kv::EEngine::Accurate, design, model);
    const std::optional<kv::analysis::TWindowFacts> facts = kv::analysis::WindowFactsFromComment(comment, 48000);
    // An optional without a value must not be dereferenced, so the test stops here if parsing
    // failed.
    ASSERT_TRUE(facts) << comment;
    const kv::analysis::TWindowFacts expected = kv::analysis::WindowFactsOf(design);
    EXPECT_EQ(facts->windowSize, 100);
    EXPECT_EQ(facts->windowType, expected.windowType);
    ASSERT_EQ(facts->materials.size(), expected.materials.size());
    for (size_t m = 0; m < facts->materials.size(); ++m) {
        EXPECT_EQ(facts->materials[m].name, expected.materials[m].name);
        // Compared exactly, without a tolerance: the numbers must survive the trip through text
        // unrounded.
        EXPECT_EQ(facts->materials[m].gains.sustain, expected.materials[m].gains.sustain);
        EXPECT_EQ(facts->materials[m].gains.bandGain, expected.materials[m].gains.bandGain);
    }
    const std::vector<kv::analysis::TAdvice> advice = kv::analysis::WindowAdvice(*facts);
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_EQ(advice[0].message, kv::analysis::DesignAdvice(design)[0].message);
    EXPECT_NE(advice[0].message.find("band gains of Damped \"wool\" \\ 2 lie there"), std::string::npos);

    EXPECT_EQ(kv::EngineComment(kv::EEngine::Classic, design, model), "");
    // An empty comment, a real one that has lost its last five characters, and one whose gain list
    // ends after a single value: each must give no facts at all rather than partial ones.
    for (const std::string& other : {std::string(), comment.substr(0, comment.size() - 5),
                                     std::string("Window: 100 taps, type 1. Band gains in use: \"A\" x: 1;")}) {
        EXPECT_FALSE(kv::analysis::WindowFactsFromComment(other, 48000)) << other;
    }
}

}  // namespace

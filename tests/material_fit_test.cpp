// Fitting a design's materials to a measured impulse: a room rendered with known absorption is the measurement;
// the same room with other absorption is fitted to it and must come back to the known coefficients.
#include "jobs/material_fit.h"

#include "design/material_absorption.h"
#include "model/octave_bands.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using kelvara::TOctaveT30;

constexpr int kConcrete = 1;  // the sample design's only wall material

TDesignRecord SmallRoom(const std::array<double, KV_OCTAVE_COUNT>& absorption) {
    // 5 m by 4 m: T30 from 0.3 to 1.5 s over the coefficients below, rendered in a fraction of a second.
    TDesignRecord design = kvtest::SampleDesign();
    design.scale = 0.5;
    design.maxTime = 1.6;
    design.globalRays = 3000;
    design.bitDepth = 32;
    design.manualNorm = 0;
    kelvara::SetOctaveAbsorption(design.materials[kConcrete], absorption);
    return design;
}

TEST(MaterialFit, RecoversTheAbsorptionOfARoomRenderedWithKnownMaterials) {
    const kvtest::TempDir dir;
    const TProcessSettings settings{sizeof(TProcessSettings), 2, KV_SIMD_BEST, 0, 0, nullptr, KV_ENGINE_ACCURATE};
    kelvara::TT30Render render = kelvara::EngineT30Render(settings, dir.File("fit"));
    const std::array<double, KV_OCTAVE_COUNT> truth = {0.12, 0.15, 0.2, 0.25, 0.3, 0.3, 0.35, 0.4};
    const TOctaveT30 measured = render(SmallRoom(truth));
    const std::array<double, KV_OCTAVE_COUNT> start = {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25};
    const kelvara::TFitResult fit = kelvara::FitMaterials(SmallRoom(start), {kConcrete}, measured, render);
    std::printf("%s", kelvara::FormatFit(fit, SmallRoom(start)).c_str());
    for (int b = 0; b < KV_OCTAVE_COUNT; ++b) {
        const kelvara::TFitBand& band = fit.bands[b];
        ASSERT_TRUE(std::isfinite(band.measuredSeconds)) << band.centreHz << ": " << measured.why[b];
        EXPECT_TRUE(band.unreachable.empty()) << band.centreHz << ": " << band.unreachable;
        EXPECT_NEAR(band.afterSeconds, band.measuredSeconds, kelvara::kFitTolerance * band.measuredSeconds)
            << band.centreHz;
        EXPECT_NEAR(band.absorptionAfter[0], truth[b], 0.1 * truth[b]) << band.centreHz;
    }
}

TEST(MaterialFit, NamesTheBandsItCannotReachAndWhy) {
    // A measured decay far longer than any absorption of at least 0.01 leaves (the air and the open cone take
    // the rest), and one far shorter than 0.99 allows; a band without a measurement.
    TOctaveT30 measured;
    measured.seconds = {40.0, 0.001, 0.5, 0.5, 0.5, 0.5, 0.5, kv::analysis::kUnknown};
    measured.why[7] = "above half the sampling rate";
    // A stand-in for the renderer: T30 inversely proportional to the absorption exponent, plus a fixed loss.
    int renders = 0;
    const auto model = [&renders](const TDesignRecord& design) {
        ++renders;
        TOctaveT30 t30;
        const kv::TOctaves alpha = kv::OctaveAbsorptionOf(design.materials[kConcrete]);
        for (int b = 0; b < KV_OCTAVE_COUNT; ++b) {
            t30.seconds[b] = 0.1 / (-std::log(1.0 - alpha[b]) + 0.01);
        }
        return t30;
    };
    const kelvara::TFitResult fit =
        kelvara::FitMaterials(SmallRoom({0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2}), {kConcrete}, measured, model);
    EXPECT_EQ(fit.renderCount, renders);
    EXPECT_NE(fit.bands[0].unreachable.find("absorbing 0.01"), std::string::npos) << fit.bands[0].unreachable;
    EXPECT_NE(fit.bands[1].unreachable.find("absorbing 0.99"), std::string::npos) << fit.bands[1].unreachable;
    EXPECT_TRUE(fit.bands[2].unreachable.empty()) << fit.bands[2].unreachable;
    EXPECT_EQ(fit.bands[7].unreachable, "no measured T30: above half the sampling rate");
}

}  // namespace

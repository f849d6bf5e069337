// Finishing an impulse into its WAV file: start point, fractional alignment, stereo image, normalisation.
#include "core/error.h"
#include "generation.h"
#include "impulse/impulse.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"
#include "support/wav_reader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr double kUnity[8] = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr double kRate = 44100.0;

// A design whose impulse is filled by hand; 32-bit output, so samples read back without dither.
TDesignRecord FinishingDesign() {
    TDesignRecord design;
    kv::MakeNewDesign(design);
    design.bitDepth = 32;
    design.maxTime = 0.05;
    design.windowSize = 20;
    design.directLevel = 8;
    design.syncTail = 1;
    return design;
}

// Builds the impulse, lets `fill` add arrivals and set the first-arrival times, writes and reads back.
template <typename Fill>
kvtest::WavContent Finish(const TDesignRecord& design, Fill fill) {
    kvtest::TempDir dir;
    const kv::TDesignModel model(design);
    kv::TImpulse impulse(model.options);
    kv::TFirstArrivals first;
    fill(impulse, first);
    kv::WriteImpulseFile(impulse, first, model, dir.File("out.wav"), "title");
    kvtest::WavContent wav;
    EXPECT_TRUE(kvtest::ReadWav(dir.File("out.wav"), wav));
    return wav;
}

size_t PeakIndex(const std::vector<double>& samples) {
    return static_cast<size_t>(std::max_element(samples.begin(), samples.end(),
                                                [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
                               samples.begin());
}

TEST(Finishing, SyncPutsTheDirectArrivalOnTheFirstSampleOrAfterThePreSilence) {
    for (bool preSilence : {false, true}) {
        SCOPED_TRACE(preSilence);
        TDesignRecord design = FinishingDesign();
        design.preSilence = preSilence ? 1 : 0;
        const double time = 10.3 / kRate;
        const kvtest::WavContent wav = Finish(design, [&](kv::TImpulse& impulse, kv::TFirstArrivals& first) {
            first.directSeconds = time;
            impulse.AddArrival(time, 1.0, kUnity, 0);
            impulse.AddArrival(time + 200 / kRate, 0.5, kUnity, 1);
        });
        ASSERT_EQ(wav.channels, 2);
        const size_t centre = preSilence ? 512 : 0;
        EXPECT_EQ(PeakIndex(wav.samples[0]), centre);
        EXPECT_NEAR(wav.samples[0][centre], 0.995, 1e-6);  // automatic normalisation
        // Shifted by 0.3 samples the arrival sits on a sample, so the kernel is nearly symmetric around it
        // (unshifted, its neighbours would lie at -1.3 and +0.7 samples: about -0.18 and 0.37 of the peak).
        if (centre > 0) {
            EXPECT_NEAR(wav.samples[0][centre - 1], wav.samples[0][centre + 1], 0.02);
            EXPECT_NEAR(wav.samples[0][centre - 2], wav.samples[0][centre + 2], 0.03);
        }
        EXPECT_EQ(PeakIndex(wav.samples[1]), centre + 200);
        EXPECT_NEAR(wav.samples[1][centre + 200], 0.995 / 2, 1e-3);
        // Frames run from the start point to the written end: the last kernel (at 210.3) ends at 220.
        EXPECT_EQ(wav.Frames(), 222 + static_cast<int64_t>(centre) - 10);
    }
}

TEST(Finishing, StartPointFollowsTheDirectLevelAndSyncRules) {
    struct Case {
        int32_t directLevel;
        int32_t syncTail;
        bool directSeen;
        int64_t expectedStart;  // logical index of the file's first sample
    };
    // Direct arrival at 100 samples, first reflection at 300.
    const Case cases[] = {
        {0, 1, true, 100}, {0, 1, false, 300}, {0, 0, true, 300}, {8, 1, true, 100}, {8, 0, true, 0}, {8, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.directLevel << " sync " << c.syncTail);
        TDesignRecord design = FinishingDesign();
        design.directLevel = c.directLevel;
        design.syncTail = c.syncTail;
        const kvtest::WavContent wav = Finish(design, [&](kv::TImpulse& impulse, kv::TFirstArrivals& first) {
            if (c.directSeen) {
                first.directSeconds = 100 / kRate;
            }
            first.reflectedSeconds = 300 / kRate;
            impulse.AddArrival(300 / kRate, 1.0, kUnity, 0);
        });
        // The only rendered arrival is centred on logical 300; no fractional shift happens here.
        EXPECT_EQ(static_cast<int64_t>(PeakIndex(wav.samples[0])), 300 - c.expectedStart);
        EXPECT_EQ(wav.Frames(), 300 + 10 + 2 - c.expectedStart);  // written end 311, one past the kernel
    }
}

TEST(Finishing, StartAfterTheLastWrittenSampleGivesAnEmptyFile) {
    // 1e17 s lies beyond any sample index a 64-bit integer holds (a hostile design's scale gets there).
    for (double start : {0.01, 1e17}) {
        for (int32_t bits : {8, 16, 24, 32}) {
            SCOPED_TRACE(testing::Message() << start << " s, " << bits << " bits");
            TDesignRecord design = FinishingDesign();
            design.directLevel = 0;
            design.bitDepth = bits;
            const kvtest::WavContent wav =
                Finish(design, [start](kv::TImpulse&, kv::TFirstArrivals& first) { first.directSeconds = start; });
            EXPECT_EQ(wav.channels, 2);
            EXPECT_EQ(wav.Frames(), 0);
        }
    }
}

TEST(Finishing, WithoutArrivalsTheFileHasTwoChannelsOfOneSilentFrame) {
    const kvtest::WavContent wav = Finish(FinishingDesign(), [](kv::TImpulse&, kv::TFirstArrivals&) {});
    EXPECT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.Frames(), 1);
    EXPECT_EQ(wav.samples[0][0], 0.0);
    EXPECT_EQ(wav.samples[1][0], 0.0);
}

TEST(Finishing, HighestUsedChannelSetsTheChannelCount) {
    TDesignRecord design = FinishingDesign();
    design.stereoWidth = 0.0;  // ignored with more than two channels
    design.panning = 1.0;
    const kvtest::WavContent wav = Finish(design, [](kv::TImpulse& impulse, kv::TFirstArrivals&) {
        impulse.AddArrival(50 / kRate, 1.0, kUnity, 5);
        impulse.AddArrival(60 / kRate, 0.5, kUnity, 0);
    });
    ASSERT_EQ(wav.channels, 6);
    for (int c : {1, 2, 3, 4}) {
        EXPECT_TRUE(std::all_of(wav.samples[c].begin(), wav.samples[c].end(), [](double x) { return x == 0.0; }));
    }
    EXPECT_NEAR(wav.samples[5][50], 0.995, 1e-6);
    EXPECT_NEAR(wav.samples[0][60], 0.995 / 2, 1e-6);
}

// Manual normalisation with one emitter of power 1 and 1000 rays: gain = 10^((dB + 48) / 20) / 1000.
TEST(Finishing, StereoWidthAndPanningMixTheTwoChannels) {
    struct Case {
        double width, panning;
        double lFromL, lFromR, rFromL, rFromR;
    };
    const Case cases[] = {
        {1.0, 0.0, 1.0, 0.0, 0.0, 1.0}, {0.5, 0.0, 0.75, 0.25, 0.25, 0.75}, {0.0, 0.0, 0.5, 0.5, 0.5, 0.5},
        {1.0, 1.0, 0.0, 0.0, 0.0, 1.0}, {1.0, -1.0, 1.0, 0.0, 0.0, 0.0},    {0.5, 0.5, 0.375, 0.125, 0.25, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " panning " << c.panning);
        TDesignRecord design = kvtest::SampleDesign();
        design.bitDepth = 32;
        design.maxTime = 0.05;
        design.sampleRate = 44100;
        design.preSilence = 0;
        design.directLevel = 8;
        design.syncTail = 0;
        design.manualNorm = 1;
        design.manualNormDb = -48.0 + 60.0;  // gain 1000: one emitter of 1000 rays and power 1 gives k = 1
        design.emitters[0].useGlobalRays = 0;
        design.stereoWidth = c.width;
        design.panning = c.panning;
        const kvtest::WavContent wav = Finish(design, [](kv::TImpulse& impulse, kv::TFirstArrivals&) {
            impulse.AddArrival(100 / kRate, 0.5, kUnity, 0);
            impulse.AddArrival(100 / kRate, 0.25, kUnity, 1);
        });
        EXPECT_NEAR(wav.samples[0][100], c.lFromL * 0.5 + c.lFromR * 0.25, 1e-6);
        EXPECT_NEAR(wav.samples[1][100], c.rFromL * 0.5 + c.rFromR * 0.25, 1e-6);
    }
}

TEST(Finishing, ManualNormalisationIsNotClippedAtThirtyTwoBits) {
    TDesignRecord design = kvtest::SampleDesign();
    design.bitDepth = 32;
    design.maxTime = 0.05;
    design.directLevel = 8;
    design.syncTail = 0;
    design.preSilence = 0;
    design.manualNorm = 1;
    design.manualNormDb = 0.0;
    design.emitters[0].useGlobalRays = 0;
    design.emitters[0].rayCount = 100;
    design.emitters[0].power = 0.5;  // S = 50
    design.stereoWidth = 1.0;
    design.panning = 0.0;
    const kvtest::WavContent wav = Finish(
        design, [](kv::TImpulse& impulse, kv::TFirstArrivals&) { impulse.AddArrival(100 / 48000.0, 1.0, kUnity, 0); });
    EXPECT_NEAR(wav.samples[0][100], std::pow(10.0, 2.4) / 50.0, 1e-5);  // about 5.02, beyond full scale
}

TEST(Finishing, UnwritableSettingsFailBeforeAnyFileExists) {
    struct Case {
        void (*change)(TDesignRecord&);
        const char* message;
    };
    const Case cases[] = {
        {[](TDesignRecord& d) { d.bitDepth = 12; }, "Unsupported bit depth 12"},
        {[](TDesignRecord& d) {
             d.manualNorm = 1;
             d.emitters[0].power = 0.0;
         },
         "Manual normalization needs emitters with power: the design's emitters sum to zero"},
    };
    for (const Case& c : cases) {
        TDesignRecord design = kvtest::SampleDesign();
        c.change(design);
        kvtest::TempDir dir;
        const kv::TDesignModel model(design);
        kv::TImpulse impulse(model.options);
        try {
            kv::WriteImpulseFile(impulse, kv::TFirstArrivals{}, model, dir.File("out.wav"), "");
            ADD_FAILURE() << "no failure";
        } catch (const kv::EEngineError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

}  // namespace

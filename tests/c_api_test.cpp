#include "support/engine_calls.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include "kv/kv.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(CApi, ReportsInterfaceVersion400) { EXPECT_EQ(KV_getVersion(), 400); }

TEST(CApi, ShortMessageIsZeroFilled) {
    TErrorRecord error;
    std::memset(&error, 0x77, sizeof error);
    TDesignRecord design{};
    KV_loadSetup("m", &design, &error);  // "Resource "m" not found": 22 characters
    EXPECT_EQ(error.failed, 1);
    const std::string expected = "Resource \"m\" not found";
    EXPECT_EQ(std::string(error.message, expected.size()), expected);
    for (size_t i = expected.size(); i < sizeof error.message; ++i) {
        EXPECT_EQ(error.message[i], 0) << i;
    }
}

TEST(CApi, LongMessageKeepsItsFirst128CharactersWithoutTerminator) {
    TErrorRecord error{};
    const std::string name(200, 'n');
    TDesignRecord design{};
    KV_loadSetup(name.c_str(), &design, &error);
    EXPECT_EQ(error.failed, 1);
    const std::string full = "Resource \"" + name + "\" not found";
    EXPECT_EQ(std::string(error.message, sizeof error.message), full.substr(0, 128));
}

TEST(CApi, SuccessClearsFailedAndLeavesTheMessage) {
    TErrorRecord error;
    error.failed = 1;
    std::memset(error.message, 'q', sizeof error.message);
    TMaterialSlot slot{};
    slot.used = 1;
    const std::string file = testing::TempDir() + "/c_api_test.kvm";
    KV_saveMaterial(file.c_str(), &slot, &error);
    EXPECT_EQ(error.failed, 0);
    EXPECT_EQ(std::string(error.message, sizeof error.message), std::string(128, 'q'));
    std::remove(file.c_str());
}

TEST(CApi, NullArgumentsFailInTheErrorRecordAndANullErrorRecordDoesNothing) {
    kvtest::TempDir dir;
    const std::string file = dir.File("out");
    TDesignRecord design = kvtest::ExactQuickDesign(10, 0.05);
    TMaterialSlot slot = design.materials[1];
    const TProcessSettings settings{sizeof(TProcessSettings), 1, KV_SIMD_SCALAR, 0, 0, nullptr};
    TRayPaths paths{};
    paths.size = sizeof(TRayPaths);
    const auto reserveNothing = [](int32_t, int64_t, void*) -> float* { return nullptr; };
    const TImpulseBuffer buffer{sizeof(TImpulseBuffer), reserveNothing, nullptr};
    struct Case {
        const char* name;
        std::function<void(TErrorRecord*)> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"process, design",
         [&](TErrorRecord* e) { KV_process(nullptr, file.c_str(), e, nullptr, nullptr, nullptr, 0); },
         "No design record given (null pointer)"},
        {"process, file", [&](TErrorRecord* e) { KV_process(&design, nullptr, e, nullptr, nullptr, nullptr, 0); },
         "No output file name given (null pointer)"},
        {"processWith, design",
         [&](TErrorRecord* e) { KV_processWith(nullptr, file.c_str(), e, nullptr, nullptr, nullptr, 0, &settings); },
         "No design record given (null pointer)"},
        {"processWith, file",
         [&](TErrorRecord* e) { KV_processWith(&design, nullptr, e, nullptr, nullptr, nullptr, 0, &settings); },
         "No output file name given (null pointer)"},
        {"loadSetup, file", [&](TErrorRecord* e) { KV_loadSetup(nullptr, &design, e); },
         "No design file name given (null pointer)"},
        {"loadSetup, design", [&](TErrorRecord* e) { KV_loadSetup(file.c_str(), nullptr, e); },
         "No design record given (null pointer)"},
        {"saveSetup, file", [&](TErrorRecord* e) { KV_saveSetup(nullptr, &design, e); },
         "No design file name given (null pointer)"},
        {"saveSetup, design", [&](TErrorRecord* e) { KV_saveSetup(file.c_str(), nullptr, e); },
         "No design record given (null pointer)"},
        {"loadMaterial, file", [&](TErrorRecord* e) { KV_loadMaterial(nullptr, &slot, e); },
         "No material file name given (null pointer)"},
        {"loadMaterial, slot", [&](TErrorRecord* e) { KV_loadMaterial(file.c_str(), nullptr, e); },
         "No material slot given (null pointer)"},
        {"saveMaterial, file", [&](TErrorRecord* e) { KV_saveMaterial(nullptr, &slot, e); },
         "No material file name given (null pointer)"},
        {"saveMaterial, slot", [&](TErrorRecord* e) { KV_saveMaterial(file.c_str(), nullptr, e); },
         "No material slot given (null pointer)"},
        {"renderInto, design",
         [&](TErrorRecord* e) { KV_renderInto(nullptr, 0, &buffer, &settings, nullptr, nullptr, nullptr, e); },
         "No design record given (null pointer)"},
        {"renderInto, buffer",
         [&](TErrorRecord* e) { KV_renderInto(&design, 0, nullptr, &settings, nullptr, nullptr, nullptr, e); },
         "No impulse buffer given (null pointer)"},
        {"renderInto, reserve",
         [&](TErrorRecord* e) {
             const TImpulseBuffer unreserved{sizeof(TImpulseBuffer), nullptr, nullptr};
             KV_renderInto(&design, 0, &unreserved, &settings, nullptr, nullptr, nullptr, e);
         },
         "No reserve function given (null pointer)"},
        {"renderInto, buffer size",
         [&](TErrorRecord* e) {
             const TImpulseBuffer sizeless{0, reserveNothing, nullptr};
             KV_renderInto(&design, 0, &sizeless, &settings, nullptr, nullptr, nullptr, e);
         },
         "Invalid impulse buffer size 0"},
        {"traceRays, design", [&](TErrorRecord* e) { KV_traceRays(nullptr, 0, -1, 1, KV_ENGINE_CLASSIC, &paths, e); },
         "No design record given (null pointer)"},
        {"traceRays, paths", [&](TErrorRecord* e) { KV_traceRays(&design, 0, -1, 1, KV_ENGINE_CLASSIC, nullptr, e); },
         "No ray path record given (null pointer)"},
        {"traceRays, a null buffer with room",
         [&](TErrorRecord* e) {
             TRayPaths unbacked = paths;
             unbacked.rayCapacity = 1;
             KV_traceRays(&design, 0, -1, 1, KV_ENGINE_CLASSIC, &unbacked, e);
         },
         "Invalid ray path buffers"},
    };
    for (const Case& c : cases) {
        TErrorRecord error{};
        c.call(&error);
        EXPECT_EQ(kvtest::MessageOf(error), c.message) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
    }
    // Without an error record nothing happens, even with every other argument valid.
    KV_process(&design, file.c_str(), nullptr, nullptr, nullptr, nullptr, 0);
    KV_saveSetup(file.c_str(), &design, nullptr);
    KV_saveMaterial(file.c_str(), &slot, nullptr);
    KV_traceRays(&design, 0, -1, 1, KV_ENGINE_CLASSIC, &paths, nullptr);
    KV_renderInto(&design, 0, &buffer, &settings, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(paths.legTotal, 0);
}

TEST(CApi, ProcessWithRefusesSettingsItCannotHonour) {
    kvtest::TempDir dir;
    const std::string file = dir.File("out.wav");
    const TDesignRecord design = kvtest::ExactQuickDesign(10, 0.05);
    struct Larger {
        TProcessSettings known;
        int64_t unknown;  // as wide as the alignment: no padding bytes of undefined value after it
    };
    struct Case {
        const char* name;
        Larger settings;
        const char* message;
    };
    TRenderStatistics sizeless{};
    const std::string tooLarge = "Settings of " + std::to_string(sizeof(Larger)) +
                                 " bytes ask for more than this engine knows (" +
                                 std::to_string(sizeof(TProcessSettings)) + " bytes)";
    const Case cases[] = {
        {"size 0", {{0, 1, 0, 0, 0, nullptr}, 0}, "Invalid settings size 0"},
        {"negative threads", {{sizeof(TProcessSettings), -1, 0, 0, 0, nullptr}, 0}, "Invalid thread count -1"},
        {"unknown level", {{sizeof(TProcessSettings), 1, 4, 0, 0, nullptr}, 0}, "Invalid instruction set level 4"},
        {"unknown flag", {{sizeof(TProcessSettings), 1, 0, 4, 0, nullptr}, 0}, "Unknown settings flags 0x4"},
        {"unknown engine", {{sizeof(TProcessSettings), 1, 0, 0, 0, nullptr, 2}, 0}, "Invalid engine 2"},
        {"dither seed too large",
         {{sizeof(TProcessSettings), 1, 0, KV_SETTINGS_DITHER_SEED, 942438978, nullptr}, 0},
         "Invalid dither seed 942438978, outside 0..942438977"},
        {"statistics without size",
         {{sizeof(TProcessSettings), 1, 0, 0, 0, &sizeless}, 0},
         "Invalid statistics size 0"},
        {"unknown field set", {{sizeof(Larger), 1, 0, 0, 0, nullptr}, 7}, tooLarge.c_str()},
    };
    for (const Case& c : cases) {
        TErrorRecord error{};
        KV_processWith(&design, file.c_str(), &error, nullptr, nullptr, nullptr, 0, &c.settings.known);
        EXPECT_EQ(kvtest::MessageOf(error), c.message) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
    }
}

TEST(CApi, EverySettingWritesTheSameFileAsProcess) {
    kvtest::TempDir dir;
    const TDesignRecord design = kvtest::ExactQuickDesign(300, 0.2);
    TErrorRecord error{};
    const std::string plain = dir.File("plain.wav");
    KV_process(&design, plain.c_str(), &error, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(kvtest::MessageOf(error), "");
    struct Larger {
        TProcessSettings known;
        int64_t unknown;  // as wide as the alignment: no padding bytes of undefined value after it
    };
    TRenderStatistics statistics{};
    statistics.size = sizeof statistics;
    const Larger settings[] = {
        {{sizeof(TProcessSettings), 1, KV_SIMD_SCALAR, 0, 0, nullptr}, 0},
        {{sizeof(TProcessSettings), 3, KV_SIMD_AVX512, 0, 0, &statistics}, 0},
        {{sizeof(TProcessSettings), 2, KV_SIMD_AVX2, 0, 0, nullptr}, 0},
        {{4, 0, 99, 7, 0, nullptr}, 0},                         // fields beyond the size are unread
        {{sizeof(Larger), 2, KV_SIMD_BEST, 0, 0, nullptr}, 0},  // a larger struct whose extra bytes are zero
    };
    for (const Larger& s : settings) {
        const std::string file = dir.File("with.wav");
        KV_processWith(&design, file.c_str(), &error, nullptr, nullptr, nullptr, 0, &s.known);
        ASSERT_EQ(kvtest::MessageOf(error), "") << s.known.threadCount << " threads";
        EXPECT_EQ(kvtest::ReadAll(file), kvtest::ReadAll(plain)) << s.known.threadCount << " threads";
    }
    KV_processWith(&design, dir.File("null.wav").c_str(), &error, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(kvtest::ReadAll(dir.File("null.wav")), kvtest::ReadAll(plain));
    EXPECT_EQ(statistics.raysPlanned, 300);
}

TEST(CApi, StatisticsTellHowTheRaysEndedAndWhatWasWritten) {
    kvtest::TempDir dir;
    TDesignRecord design = kvtest::ExactQuickDesign(600, 0.2);
    design.walls[2].used = 0;  // an open side lets rays escape
    TRenderStatistics statistics{};
    statistics.size = sizeof statistics;
    const TProcessSettings settings{sizeof settings, 1, KV_SIMD_BEST, 0, 0, &statistics};
    TErrorRecord error{};
    KV_processWith(&design, dir.File("out.wav").c_str(), &error, nullptr, nullptr, nullptr, 0, &settings);
    ASSERT_EQ(kvtest::MessageOf(error), "");
    EXPECT_EQ(statistics.size, sizeof statistics);
    EXPECT_EQ(statistics.raysPlanned, 600);
    EXPECT_EQ(statistics.raysAbsorbed + statistics.raysEscaped + statistics.raysTimedOut + statistics.raysStalled, 600);
    EXPECT_GT(statistics.raysEscaped, 0);
    EXPECT_GT(statistics.raysTimedOut + statistics.raysAbsorbed, 0);
    EXPECT_EQ(statistics.raysCancelled, 0);
    EXPECT_GT(statistics.arrivals[0], 0);
    EXPECT_EQ(statistics.channelCount, 2);
    const std::vector<uint8_t> file = kvtest::ReadAll(dir.File("out.wav"));
    ASSERT_GE(file.size(), 44u);
    const uint32_t dataBytes = file[40] | file[41] << 8 | file[42] << 16 | static_cast<uint32_t>(file[43]) << 24;
    EXPECT_EQ(statistics.frameCount, dataBytes / (2 * 4));  // two 32-bit channels
    EXPECT_GT(statistics.peakBeforeNormalisation, 0.0);
    EXPECT_DOUBLE_EQ(statistics.normalisationGain * statistics.peakBeforeNormalisation, 0.995);
}

// The stop flag is never cleared by the engine: raised before a run, it stops the run before its first ray (the
// cancel byte, cleared on entry, could not); raised from a progress report, at once. No file either way, and the
// byte tells the caller.
TEST(CApi, AStopFlagStopsTheRunAndSetsTheCancelByte) {
    kvtest::TempDir dir;
    struct Case {
        const char* name;
        int32_t engine;
        bool raisedBefore;  // else at the first progress report
    };
    for (const Case& c :
         {Case{"classic-before", KV_ENGINE_CLASSIC, true}, Case{"accurate-before", KV_ENGINE_ACCURATE, true},
          Case{"classic-reported", KV_ENGINE_CLASSIC, false}, Case{"accurate-reported", KV_ENGINE_ACCURATE, false}}) {
        SCOPED_TRACE(c.name);
        const TDesignRecord design = kvtest::ExactQuickDesign(600, 0.2);
        struct Progress {
            volatile uint8_t stop = 0;
            int32_t reports = 0;
        } progress;
        progress.stop = c.raisedBefore ? 1 : 0;
        TRenderStatistics statistics{};
        statistics.size = sizeof statistics;
        const TProcessSettings settings{sizeof settings, 1, KV_SIMD_BEST, 0, 0, &statistics, c.engine, &progress.stop};
        uint8_t cancel = 0;
        TErrorRecord error{};
        const std::string file = dir.File(std::string(c.name) + ".wav");
        KV_processWith(
            &design, file.c_str(), &error, &cancel,
            [](int32_t, int32_t, void* user) {
                auto& p = *static_cast<Progress*>(user);
                ++p.reports;
                p.stop = 1;
                return 0;
            },
            &progress, 0, &settings);
        EXPECT_EQ(kvtest::MessageOf(error), "");
        EXPECT_EQ(cancel, 1);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(progress.reports, c.raisedBefore ? 0 : 1);
        EXPECT_EQ(statistics.frameCount, 0);
    }
}

TEST(CApi, ADitherSeedMakesDitheredFilesRepeatable) {
    kvtest::TempDir dir;
    TDesignRecord design = kvtest::ExactQuickDesign(200, 0.1);
    design.bitDepth = 16;
    TRenderStatistics statistics{};
    statistics.size = sizeof statistics;
    TErrorRecord error{};
    const auto render = [&](const std::string& name, const TProcessSettings& settings) {
        KV_processWith(&design, dir.File(name).c_str(), &error, nullptr, nullptr, nullptr, 0, &settings);
        EXPECT_EQ(kvtest::MessageOf(error), "") << name;
        return kvtest::ReadAll(dir.File(name));
    };
    const TProcessSettings fresh{sizeof fresh, 1, KV_SIMD_BEST, 0, 0, &statistics};
    const std::vector<uint8_t> first = render("first.wav", fresh);
    const uint32_t usedSeed = statistics.ditherSeed;
    EXPECT_NE(render("second.wav", fresh), first);  // a fresh seed each time
    // The seed that the statistics reported gives the first file again, byte for byte.
    const TProcessSettings seeded{sizeof seeded, 2, KV_SIMD_BEST, KV_SETTINGS_DITHER_SEED, usedSeed, &statistics};
    EXPECT_EQ(render("again.wav", seeded), first);
    EXPECT_EQ(statistics.ditherSeed, usedSeed);
}

// Memory holds what a 32-bit float file of the same render holds, whatever the design's bit depth and the engine,
// and the statistics describe it as they describe the file.
TEST(CApi, RenderIntoMemoryHoldsTheSamplesOfTheFloatFile) {
    kvtest::TempDir dir;
    for (const int32_t engine : {KV_ENGINE_CLASSIC, KV_ENGINE_ACCURATE}) {
        TDesignRecord design = kvtest::ExactQuickDesign(300, 0.1);
        TRenderStatistics written{};
        written.size = sizeof written;
        TProcessSettings settings{sizeof settings, 2, KV_SIMD_BEST, 0, 0, &written, engine};
        TErrorRecord error{};
        const std::string file = dir.File("float.wav");
        KV_processWith(&design, file.c_str(), &error, nullptr, nullptr, nullptr, 0, &settings);
        ASSERT_EQ(kvtest::MessageOf(error), "") << engine;
        const std::vector<uint8_t> bytes = kvtest::ReadAll(file);
        for (const int32_t bitDepth : {32, 16}) {
            design.bitDepth = bitDepth;
            TRenderStatistics held{};
            held.size = sizeof held;
            settings.statistics = &held;
            std::string message;
            const kvtest::TMemoryImpulse impulse = kvtest::RenderIntoMemory(design, &settings, message);
            ASSERT_EQ(message, "") << engine << " " << bitDepth;
            EXPECT_EQ(impulse.channelCount, written.channelCount);
            EXPECT_EQ(impulse.frameCount, written.frameCount);
            EXPECT_EQ(held.frameCount, written.frameCount);
            EXPECT_EQ(held.normalisationGain, written.normalisationGain);
            EXPECT_EQ(held.arrivals[0], written.arrivals[0]);
            EXPECT_EQ(held.engine, engine);
            // The canonical header's data chunk (at 36) holds frames of interleaved little-endian floats.
            ASSERT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
            const uint32_t dataBytes = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | uint32_t{bytes[43]} << 24;
            ASSERT_EQ(dataBytes, impulse.samples.size() * 4);
            size_t differing = 0;
            for (int64_t n = 0; n < impulse.frameCount; ++n) {
                for (int32_t c = 0; c < impulse.channelCount; ++c) {
                    float inFile = 0;
                    std::memcpy(&inFile, bytes.data() + 44 + (n * impulse.channelCount + c) * 4, 4);
                    const float inMemory = impulse.samples[static_cast<size_t>(c * impulse.frameCount + n)];
                    differing += std::memcmp(&inFile, &inMemory, 4) != 0;
                }
            }
            EXPECT_EQ(differing, 0u) << engine << " " << bitDepth;
        }
    }
}

TEST(CApi, RenderIntoMemoryFailsWhenTheCallerHasNoMemoryAndStopsWhenCancelled) {
    const TDesignRecord design = kvtest::ExactQuickDesign(100, 0.05);
    const TProcessSettings settings{sizeof settings, 1, KV_SIMD_BEST, 0, 0, nullptr};
    bool asked = false;
    const auto refuse = [](int32_t, int64_t, void* user) -> float* {
        *static_cast<bool*>(user) = true;
        return nullptr;
    };
    const TImpulseBuffer refusing{sizeof(TImpulseBuffer), refuse, &asked};
    TErrorRecord error{};
    KV_renderInto(&design, 0, &refusing, &settings, nullptr, nullptr, nullptr, &error);
    EXPECT_EQ(kvtest::MessageOf(error).rfind("No memory for an impulse of 2 channels of ", 0), 0u)
        << kvtest::MessageOf(error);
    // A cancel from the first progress report (after 512 rays) stops the run before the memory is asked for.
    const TDesignRecord longer = kvtest::ExactQuickDesign(3000, 0.05);
    asked = false;
    uint8_t cancel = 0;
    const auto cancelAtOnce = [](int32_t, int32_t, void* user) -> int32_t {
        *static_cast<uint8_t*>(user) = 1;
        return 0;
    };
    KV_renderInto(&longer, 0, &refusing, &settings, &cancel, cancelAtOnce, &cancel, &error);
    EXPECT_EQ(kvtest::MessageOf(error), "");
    EXPECT_EQ(cancel, 1);
    EXPECT_FALSE(asked);
}

}  // namespace

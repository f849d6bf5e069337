// How the program chooses the engine's threads and instruction set: every core unless KELVARA_THREADS caps them,
// the widest supported level unless KELVARA_SIMD names a lower one.
#include "jobs/run_settings.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(RunSettings, KelvaraThreadsCapsTheCoresWhenItIsAWholeNumberAboveZero) {
    struct Case {
        int32_t cores;
        const char* cap;
        int32_t threads;
    };
    const Case cases[] = {
        {2, nullptr, 2}, {2, "1", 1},  {8, "3", 3}, {2, "3", 2},     {2, "0", 2}, {2, "-1", 2},
        {2, "two", 2},   {2, "1x", 2}, {2, "", 2},  {0, nullptr, 1}, {0, "4", 1}, {4, "99999999999", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelvara::ThreadCountFor(c.cores, c.cap), c.threads)
            << c.cores << " cores, cap " << (c.cap != nullptr ? c.cap : "(none)");
    }
}

TEST(RunSettings, KelvaraSimdNamesALevelOrAsksForTheBest) {
    struct Case {
        const char* value;
        int32_t level;
    };
    const Case cases[] = {
        {"scalar", KV_SIMD_SCALAR}, {"avx2", KV_SIMD_AVX2},    {"avx512", KV_SIMD_AVX512},
        {"AVX2", KV_SIMD_BEST},     {"fastest", KV_SIMD_BEST}, {nullptr, KV_SIMD_BEST},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelvara::SimdLevelFor(c.value), c.level) << (c.value != nullptr ? c.value : "(none)");
    }
    ASSERT_EQ(setenv("KELVARA_SIMD", "scalar", 1), 0);
    ASSERT_EQ(setenv("KELVARA_THREADS", "1", 1), 0);
    const TProcessSettings settings = kelvara::ProcessSettingsFromEnvironment();
    EXPECT_EQ(settings.size, sizeof(TProcessSettings));
    EXPECT_EQ(settings.simdLevel, KV_SIMD_SCALAR);
    EXPECT_EQ(settings.threadCount, 1);
    unsetenv("KELVARA_SIMD");
    unsetenv("KELVARA_THREADS");
}

// Engines by the names users type: each name back and forth, the accurate one first, others refused.
TEST(RunSettings, EnginesGoByTheirNames) {
    EXPECT_EQ(kelvara::kEngineNames.front().engine, KV_ENGINE_ACCURATE);
    const struct {
        std::string_view name;
        std::optional<int32_t> engine;
    } cases[] = {{"accurate", KV_ENGINE_ACCURATE},
                 {"classic", KV_ENGINE_CLASSIC},
                 {"Classic", std::nullopt},
                 {"fast", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(kelvara::EngineNamed(c.name), c.engine) << c.name;
        if (c.engine) {
            EXPECT_EQ(kelvara::EngineName(*c.engine), c.name);
        }
    }
}

}  // namespace

// How a run chooses its threads and instruction set: every core unless KELVARA_THREADS caps them, the widest
// supported level unless KELVARA_SIMD names a lower one.
#include "generation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "simd/simd.h"

namespace {

TEST(RunSettings, KelvaraThreadsCapsTheCoresWhenItIsAWholeNumberAboveZero) {
    struct Case {
        int32_t cores;
        const char* cap;
        int32_t threads;
    };
    const Case cases[] = {
        {2, nullptr, 2}, {2, "1", 1}, {8, "3", 3}, {2, "3", 2}, {2, "0", 2},  {2, "-1", 2},
        {2, "two", 2},   {2, "1x", 2}, {2, "", 2},   {0, nullptr, 1}, {0, "4", 1}, {4, "99999999999", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::ThreadCountFor(c.cores, c.cap), c.threads)
            << c.cores << " cores, cap " << (c.cap != nullptr ? c.cap : "(none)");
    }
}

TEST(RunSettings, KelvaraSimdChoosesALevelNoHigherThanTheProcessorRuns) {
    struct Case {
        const char* value;
        kv::ESimdLevel level;
    };
    const Case cases[] = {
        {"scalar", kv::ESimdLevel::Scalar},
        {"avx2", kv::SupportedAtMost(kv::ESimdLevel::Avx2)},
        {"avx512", kv::SupportedAtMost(kv::ESimdLevel::Avx512)},
        {"AVX2", kv::SupportedSimdLevel()},
        {"fastest", kv::SupportedSimdLevel()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setenv("KELVARA_SIMD", c.value, 1), 0);
        EXPECT_EQ(kv::SimdLevelFromEnvironment(), c.level) << c.value;
    }
    unsetenv("KELVARA_SIMD");
    EXPECT_EQ(kv::SimdLevelFromEnvironment(), kv::SupportedSimdLevel());
}

}  // namespace

// Every allocation of a load, a save and a small generation made to fail in turn. Each call either reports the
// failure through its error record, leaving the caller's record, the files and the memory (LeakSanitizer) as they
// were, or succeeds with the result of an undisturbed call; none ends the program.
#include "support/allocation_probe.h"
#include "support/engine_calls.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include "kv/kv.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Calls `call(error)` with its k-th allocation failing, for k = 1, 2, ... until a call finishes without reaching
// k, which must succeed; `prepare()` runs before each call with every allocation granted, and `check(error, k)`
// judges every other outcome. Returns how many allocations the call makes.
template <typename Prepare, typename Call, typename Check>
int64_t ForEveryFailingAllocation(Prepare&& prepare, Call&& call, Check&& check) {
    for (int64_t k = 1;; ++k) {
        prepare();
        TErrorRecord error{};
        if (!kvtest::FailingAllocation(k, [&] { call(error); })) {
            EXPECT_EQ(kvtest::MessageOf(error), "");
            return k - 1;
        }
        check(error, k);
        if (::testing::Test::HasFailure()) {
            return k;
        }
    }
}

// The folder's file names, to show that a failed call left nothing behind.
std::vector<std::string> FilesIn(const kvtest::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class AllocationFailureTest : public ::testing::Test {
  protected:
    kvtest::TempDir dir_;
    const TDesignRecord design_ = kvtest::ExactQuickDesign(40, 0.05);
};

TEST_F(AllocationFailureTest, LoadFailsCleanlyWhereverMemoryRunsOut) {
    const std::string file = dir_.File("design.kvd");
    TErrorRecord error{};
    KV_saveSetup(file.c_str(), &design_, &error);
    ASSERT_EQ(kvtest::MessageOf(error), "");
    TDesignRecord loaded;
    KV_loadSetup(file.c_str(), &loaded, &error);
    ASSERT_EQ(kvtest::MessageOf(error), "");

    TDesignRecord before;
    kvtest::FillWithPattern(before);
    TDesignRecord design;
    const int64_t allocations = ForEveryFailingAllocation(
        [&] { std::memcpy(&design, &before, sizeof design); },
        [&](TErrorRecord& callError) { KV_loadSetup(file.c_str(), &design, &callError); },
        [&](const TErrorRecord& callError, int64_t k) {
            if (callError.failed) {
                EXPECT_NE(kvtest::MessageOf(callError), "") << "allocation " << k;
                EXPECT_EQ(std::memcmp(&design, &before, sizeof design), 0) << "allocation " << k;
            } else {
                EXPECT_EQ(std::memcmp(&design, &loaded, sizeof design), 0) << "allocation " << k;
            }
        });
    EXPECT_GT(allocations, 0);
}

TEST_F(AllocationFailureTest, SaveFailsCleanlyWhereverMemoryRunsOut) {
    const std::string reference = dir_.File("reference.kvd");
    TErrorRecord error{};
    KV_saveSetup(reference.c_str(), &design_, &error);
    ASSERT_EQ(kvtest::MessageOf(error), "");
    const std::vector<uint8_t> saved = kvtest::ReadAll(reference);
    std::filesystem::remove(reference);

    // An earlier file that only a complete save may replace.
    const std::string file = dir_.File("design.kvd");
    const std::vector<uint8_t> earlier = {'o', 'l', 'd'};
    const int64_t allocations = ForEveryFailingAllocation(
        [&] { kvtest::WriteAll(file, earlier); },
        [&](TErrorRecord& callError) { KV_saveSetup(file.c_str(), &design_, &callError); },
        [&](const TErrorRecord& callError, int64_t k) {
            EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"design.kvd"}) << "allocation " << k;
            if (callError.failed) {
                EXPECT_NE(kvtest::MessageOf(callError), "") << "allocation " << k;
                EXPECT_EQ(kvtest::ReadAll(file), earlier) << "allocation " << k;
            } else {
                EXPECT_EQ(kvtest::ReadAll(file), saved) << "allocation " << k;
            }
        });
    EXPECT_GT(allocations, 0);
}

TEST_F(AllocationFailureTest, GenerationFailsCleanlyWhereverMemoryRunsOut) {
    const std::string output = dir_.File("impulse.wav");
    for (const int32_t engine : {KV_ENGINE_CLASSIC, KV_ENGINE_ACCURATE}) {
        // Either engine writes the same bytes at any thread count.
        const std::string reference = dir_.File("reference.wav");
        const TProcessSettings once{sizeof(TProcessSettings), 1, KV_SIMD_BEST, 0, 0, nullptr, engine};
        TErrorRecord error{};
        KV_processWith(&design_, reference.c_str(), &error, nullptr, nullptr, nullptr, 0, &once);
        ASSERT_EQ(kvtest::MessageOf(error), "");
        const std::vector<uint8_t> rendered = kvtest::ReadAll(reference);
        std::filesystem::remove(reference);

        // On one thread the allocations come in the same order every time; with more, the failing one may also be
        // that of starting a thread or one made on another thread.
        for (const int32_t threads : {1, 3}) {
            const TProcessSettings settings{sizeof(TProcessSettings), threads, KV_SIMD_BEST, 0, 0, nullptr, engine};
            const int64_t allocations = ForEveryFailingAllocation(
                [&] { std::filesystem::remove(output); },
                [&](TErrorRecord& callError) {
                    KV_processWith(&design_, output.c_str(), &callError, nullptr, nullptr, nullptr, 0, &settings);
                },
                [&](const TErrorRecord& callError, int64_t k) {
                    const std::string where = "engine " + std::to_string(engine) + ", " + std::to_string(threads) +
                                              " threads, allocation " + std::to_string(k);
                    if (callError.failed) {
                        EXPECT_NE(kvtest::MessageOf(callError), "") << where;
                        EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{}) << where;
                    } else {
                        EXPECT_EQ(kvtest::ReadAll(output), rendered) << where;
                    }
                });
            EXPECT_GT(allocations, 0) << threads << " threads";
        }
    }
}

}  // namespace

// The engine's threads: the worker pool's staged jobs, batch rendering on several threads, and generations
// run from several threads at once. Also built with ThreadSanitizer (scripts/test.sh).
#include "core/worker_pool.h"
#include "impulse/batch_renderer.h"
#include "impulse/impulse.h"
#include "support/engine_calls.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include "kv/kv.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records which tasks ran, and whether any began before every task of the stage before it had finished.
class TRecordingJob final : public kv::TWorkerPool::TJob {
  public:
    explicit TRecordingJob(std::vector<int32_t> taskCounts)
        : taskCounts_(std::move(taskCounts)), runs_(taskCounts_.size()), finished_(taskCounts_.size()) {
        for (size_t stage = 0; stage < taskCounts_.size(); ++stage) {
            runs_[stage] = std::vector<std::atomic<int32_t>>(taskCounts_[stage]);
        }
    }
    int32_t StageCount() const override { return static_cast<int32_t>(taskCounts_.size()); }
    int32_t TaskCount(int32_t stage) const override { return taskCounts_[stage]; }
    void RunTask(int32_t stage, int32_t task) override {
        for (int32_t earlier = 0; earlier < stage; ++earlier) {
            if (finished_[earlier].load() != taskCounts_[earlier]) {
                earlyStarts.fetch_add(1);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));  // let other threads take tasks meanwhile
        runs_[stage][task].fetch_add(1);
        finished_[stage].fetch_add(1);
    }
    bool EachRanOnce() const {
        return std::all_of(runs_.begin(), runs_.end(), [](const std::vector<std::atomic<int32_t>>& stage) {
            return std::all_of(stage.begin(), stage.end(), [](const std::atomic<int32_t>& runs) { return runs == 1; });
        });
    }

    std::atomic<int32_t> earlyStarts{0};

  private:
    std::vector<int32_t> taskCounts_;
    std::vector<std::vector<std::atomic<int32_t>>> runs_;
    std::vector<std::atomic<int32_t>> finished_;
};

TEST(WorkerPool, RunsEveryTaskOnceAndEachStageAfterTheOneBefore) {
    for (const int32_t threads : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        kv::TWorkerPool pool(threads);
        EXPECT_EQ(pool.ThreadCount(), threads);
        TRecordingJob first({5, 0, 7, 1, 3});
        TRecordingJob empty({0});
        TRecordingJob second({2, 4});
        pool.Start(first);
        pool.Start(empty);
        pool.Run(second);
        for (const TRecordingJob* job : {&first, &second}) {
            EXPECT_EQ(job->earlyStarts.load(), 0);
            EXPECT_TRUE(job->EachRanOnce());
        }
    }
}

// The caller goes on while the pool works: a task that waits for the caller's signal finishes only because
// Start returned before the job was done.
TEST(WorkerPool, StartReturnsWhileTheThreadsWork) {
    class TWaitingJob final : public kv::TWorkerPool::TJob {
      public:
        int32_t StageCount() const override { return 1; }
        int32_t TaskCount(int32_t) const override { return 1; }
        void RunTask(int32_t, int32_t) override {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!signalled.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            sawSignal = signalled.load();
        }
        std::atomic<bool> signalled{false};
        bool sawSignal = false;
    };
    kv::TWorkerPool pool(2);
    TWaitingJob job;
    pool.Start(job);
    job.signalled.store(true);
    pool.Wait();
    EXPECT_TRUE(job.sawSignal);
}

TEST(BatchRendering, SeveralThreadsAddWhatOneThreadAdds) {
    TDesignRecord design;
    kv::MakeNewDesign(design);
    design.maxTime = 0.02;
    design.windowSize = 30;
    const kv::TDesignModel model(design);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct TArrival {
        double time, amplitude, gains[8];
        int32_t channel;
    };
    std::vector<TArrival> arrivals(3 * kv::TBatchRenderer::kBatchCapacity / 2);
    for (TArrival& a : arrivals) {
        a.time = unit(random) * 0.02;
        a.amplitude = unit(random) - 0.5;
        for (double& gain : a.gains) {
            gain = unit(random);
        }
        a.channel = static_cast<int32_t>(random() % 3);
    }
    const auto render = [&](int32_t threads) {
        auto impulse = std::make_unique<kv::TImpulse>(model.options);
        kv::TWorkerPool pool(threads);
        kv::TBatchRenderer renderer(*impulse, pool);
        for (const TArrival& a : arrivals) {
            renderer.AddArrival(a.time, a.amplitude, a.gains, a.channel);
        }
        renderer.Flush();
        return impulse;
    };
    const auto serial = render(1);
    const auto parallel = render(3);
    EXPECT_EQ(std::memcmp(serial->Channel(0), parallel->Channel(0),
                          sizeof(double) * kv::kChannelCount * static_cast<size_t>(serial->BufferLength())),
              0);
}

// Each run owns its state: generations started from several threads at once write what they write alone.
TEST(ConcurrentGeneration, RunsFromSeveralThreadsWriteWhatTheyWriteAlone) {
    kvtest::TempDir dir;
    constexpr int kRuns = 3;
    TDesignRecord designs[kRuns];
    for (int i = 0; i < kRuns; ++i) {
        designs[i] = kvtest::SampleDesign();
        designs[i].bitDepth = 32;
        designs[i].maxTime = 0.1;
        designs[i].globalRays = 600;
        designs[i].randomSeed = 100 + i;
        designs[i].windowSize = 20 + 40 * i;
    }
    const auto generate = [&](int i, const std::string& name, TErrorRecord& error) {
        uint8_t cancel = 0;
        KV_process(&designs[i], dir.File(name).c_str(), &error, &cancel, nullptr, nullptr, 0);
    };
    std::vector<std::vector<uint8_t>> alone(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        TErrorRecord error{};
        generate(i, "alone" + std::to_string(i) + ".wav", error);
        ASSERT_EQ(error.failed, 0) << error.message;
        alone[i] = kvtest::ReadAll(dir.File("alone" + std::to_string(i) + ".wav"));
    }
    TErrorRecord errors[kRuns] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back(generate, i, "together" + std::to_string(i) + ".wav", std::ref(errors[i]));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(errors[i].failed, 0) << errors[i].message;
        EXPECT_EQ(kvtest::ReadAll(dir.File("together" + std::to_string(i) + ".wav")), alone[i]) << "run " << i;
    }
}

// The reentrancy kv.h promises for programs: renders into memory from several threads at once, two of them
// reading one design record, give what each gives alone.
TEST(ConcurrentGeneration, RendersIntoMemoryFromSeveralThreadsGiveWhatTheyGiveAlone) {
    constexpr int kRuns = 4;
    TDesignRecord designs[kRuns - 1];
    for (int i = 0; i < kRuns - 1; ++i) {
        designs[i] = kvtest::SampleDesign();
        designs[i].maxTime = 0.1;
        designs[i].globalRays = 600;
        designs[i].randomSeed = 200 + i;
    }
    const TDesignRecord* runs[kRuns] = {&designs[0], &designs[1], &designs[2], &designs[2]};
    const auto render = [&](int i, kvtest::TMemoryImpulse& impulse, std::string& message) {
        TRenderStatistics own{};  // each run fills statistics of its own
        own.size = sizeof own;
        const TProcessSettings settings{sizeof settings, 1, KV_SIMD_BEST, 0, 0, &own, KV_ENGINE_ACCURATE};
        impulse = kvtest::RenderIntoMemory(*runs[i], &settings, message);
    };
    std::vector<kvtest::TMemoryImpulse> alone(kRuns), together(kRuns);
    std::vector<std::string> messages(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        render(i, alone[i], messages[i]);
        ASSERT_EQ(messages[i], "");
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back(render, i, std::ref(together[i]), std::ref(messages[i]));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(messages[i], "") << "run " << i;
        EXPECT_EQ(together[i].samples, alone[i].samples) << "run " << i;
        EXPECT_GT(alone[i].frameCount, 0) << "run " << i;
    }
}

}  // namespace

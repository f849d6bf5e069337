// Groups rendered side by side come out as if rendered one after another: the same bytes, the reports in list
// order, and a failure or a cancel that leaves no file of any later group and no scratch file behind, nor does a
// run killed outright once the next run to the same files has started.
#include "jobs/group_runner.h"

#include "support/sample_design.h"
#include "support/temp_dir.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using kvtest::TempDir;
using TResult = kelvara::TGroupReport::TResult;

// Three ticked groups of one emitter each, 32-bit so that renders compare byte for byte.
TDesignRecord ThreeGroups() {
    TDesignRecord design = kvtest::ExactQuickDesign(3000, 0.2);
    for (int g = 1; g <= 3; ++g) {
        const char name[] = {'G', static_cast<char>('0' + g), 0};
        kvtest::AddGroup(design, g, name, true);
        kvtest::AddVertex(design, 10 + g, -1.0 + g, 1.0);
        kvtest::AddEmitter(design, g, 10 + g, g);
    }
    return design;
}

// "x2.wav" and the like. (Built by appending: GCC 12 warns falsely about concatenated temporaries.)
std::string Numbered(const char* prefix, size_t number, const char* suffix) {
    std::string text(prefix);
    text += std::to_string(number);
    text += suffix;
    return text;
}

std::vector<kelvara::TGroupTask> Tasks(const TempDir& dir, const char* prefix) {
    std::vector<kelvara::TGroupTask> tasks;
    for (int g = 1; g <= 3; ++g) {
        tasks.push_back({g, dir.File(Numbered(prefix, static_cast<size_t>(g), ".wav"))});
    }
    return tasks;
}

TProcessSettings Threads(int32_t count) { return {sizeof(TProcessSettings), count, KV_SIMD_BEST, 0, 0, nullptr}; }

// Records the reports as "started 0", "finished 0 written", and cancels when told to at a group's progress.
struct TRecorder final : kelvara::TGroupRunObserver {
    std::vector<std::string> events;
    std::atomic<bool>* cancel = nullptr;
    size_t cancelAt = SIZE_MAX;
    void GroupStarted(size_t index) override { events.push_back(Numbered("started ", index, "")); }
    void GroupProgress(size_t index, int32_t, int32_t) override {
        if (cancel != nullptr && index == cancelAt) {
            cancel->store(true);
        }
    }
    void GroupFinished(size_t index, const kelvara::TGroupReport& report) override {
        static const char* const kNames[] = {"not run", "written", "cancelled", "failed"};
        events.push_back(Numbered("finished ", index, " ") + kNames[static_cast<int>(report.result)]);
    }
};

size_t FilesIn(const TempDir& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
}

TEST(GroupRunner, SideBySideGivesTheBytesAndReportsOfOneAfterAnother) {
    TempDir dir;
    const TDesignRecord design = ThreeGroups();
    std::atomic<bool> cancel{false};
    TRecorder one, two;
    const auto alone = kelvara::RunGroups(design, Tasks(dir, "one"), Threads(1), cancel, one);
    const auto beside = kelvara::RunGroups(design, Tasks(dir, "two"), Threads(2), cancel, two);
    const std::vector<std::string> expected = {"started 0",          "finished 0 written", "started 1",
                                               "finished 1 written", "started 2",          "finished 2 written"};
    EXPECT_EQ(one.events, expected);
    EXPECT_EQ(two.events, expected);
    for (int g = 1; g <= 3; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(kvtest::ReadAll(dir.File(Numbered("one", static_cast<size_t>(g), ".wav"))),
                  kvtest::ReadAll(dir.File(Numbered("two", static_cast<size_t>(g), ".wav"))));
        EXPECT_EQ(beside[g - 1].statistics.raysPlanned, 3000);
        EXPECT_EQ(beside[g - 1].statistics.arrivals[0], alone[g - 1].statistics.arrivals[0]);
    }
    EXPECT_EQ(FilesIn(dir), 6u);  // no scratch file stays
}

TEST(GroupRunner, FailureOrCancelLeavesNoFileOfALaterGroup) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled in the second group" : "the second group fails");
        TempDir dir;
        const std::vector<kelvara::TGroupTask> tasks = Tasks(dir, "x");
        if (!cancelled) {
            std::filesystem::create_directory(tasks[1].fileName);  // its file cannot be written
        }
        std::atomic<bool> cancel{false};
        TRecorder recorder;
        recorder.cancel = cancelled ? &cancel : nullptr;
        recorder.cancelAt = 1;
        const auto reports = kelvara::RunGroups(ThreeGroups(), tasks, Threads(3), cancel, recorder);
        EXPECT_EQ(recorder.events,
                  (std::vector<std::string>{"started 0", "finished 0 written", "started 1",
                                            cancelled ? "finished 1 cancelled" : "finished 1 failed"}));
        EXPECT_EQ(reports[2].result, TResult::NotRun);
        EXPECT_TRUE(std::filesystem::exists(tasks[0].fileName));
        EXPECT_FALSE(std::filesystem::exists(tasks[2].fileName));
        EXPECT_EQ(FilesIn(dir), cancelled ? 1u : 2u);  // the first file (and the directory in its way)
    }
}

TEST(GroupRunner, ScratchFilesOfAKilledRunAreRemovedByTheNext) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a process id that no longer runs
    TempDir dir;
    const std::vector<kelvara::TGroupTask> tasks = Tasks(dir, "k");
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(getppid());
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {"k1.wav.kelvara-" + dead + "-0", true},
        {"k3.wav.kelvara-" + dead + "-2", true},
        {"k1.wav.kelvara-" + alive + "-0", false},     // a run still going
        {"k1.wav.kelvara-" + dead + "-0.bak", false},  // not a scratch name
        {"k1.wav.kelvara-" + dead, false},
        {"other.wav.kelvara-" + dead + "-0", false},  // not a file of this run
    };
    for (const auto& file : files) {
        std::ofstream(dir.File(file.name)) << "scratch";
    }
    std::atomic<bool> cancel{false};
    TRecorder recorder;
    kelvara::RunGroups(ThreeGroups(), tasks, Threads(1), cancel, recorder);
    for (const auto& file : files) {
        EXPECT_EQ(std::filesystem::exists(dir.File(file.name)), !file.removed) << file.name;
    }
    for (const kelvara::TGroupTask& task : tasks) {
        EXPECT_TRUE(std::filesystem::exists(task.fileName)) << task.fileName;
    }
}

// Messages about a group's scratch file name the user's file instead.
TEST(GroupRunner, MessagesNameTheUsersFileNotTheScratchFile) {
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {"File write error (\"/d/h_Stage.wav.kelvara-8906-0\", mode 2): No space left on device",
         "File write error (\"/d/h_Stage.wav\", mode 2): No space left on device"},
        {"Group failed", "Group failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelvara::AboutTheUsersFile(c.message, "/d/h_Stage.wav.kelvara-8906-0", "/d/h_Stage.wav"), c.expected);
    }
    // A group that wrote its file itself has nothing to translate.
    EXPECT_EQ(kelvara::AboutTheUsersFile("x (\"/d/o.wav\")", "/d/o.wav", "/d/o.wav"), "x (\"/d/o.wav\")");
}

}  // namespace

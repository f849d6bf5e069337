// The kelvara program in batch mode, run as a real process.
#include "jobs/batch.h"

#include "support/engine_calls.h"
#include "support/kelvara_process.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include "kv/kv.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace {

using kvtest::ReadAll;
using kvtest::TempDir;

using kvtest::RunKelvara;

TDesignRecord QuickDesign() { return kvtest::ExactQuickDesign(200, 0.1); }

void Save(const TDesignRecord& design, const std::string& fileName) {
    ASSERT_EQ(kvtest::SaveDesign(design, fileName), "");
}

using kvtest::AddGroup;

TEST(Batch, AcceptsScalesFromOneHundredthToThirty) {
    struct Case {
        const char* scale;
        bool accepted;
    };
    const Case cases[] = {{"0.01", false}, {"0.0101", true}, {"30", true},  {"30.000001", false},
                          {"1,5", false},  {" 2", true},     {"2 ", false}, {"", false},
                          {"-1", false},   {"1.5e1", true},  {"abc", false}};
    TempDir dir;
    Save(QuickDesign(), dir.File("d.kvd"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        std::filesystem::remove(dir.File("out.wav"));
        const kvtest::KelvaraOutcome outcome = RunKelvara({dir.File("d.kvd"), dir.File("out.wav"), c.scale}, dir);
        if (c.accepted) {
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_EQ(outcome.errorText, "");
            EXPECT_TRUE(std::filesystem::exists(dir.File("out.wav")));
        } else {
            EXPECT_EQ(outcome.exitCode, kelvara::kExitUsage);
            // The fixed message, then a line that says what was wrong with the value.
            EXPECT_EQ(outcome.errorText.substr(0, outcome.errorText.find('\n') + 1),
                      "Invalid room scale value specified in the command line\n");
            EXPECT_NE(outcome.errorText.find(std::string("scale '") + c.scale + "'"), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
        }
    }
}

TEST(Batch, StoresTheScaleAsSinglePrecisionWidened) {
    TempDir dir;
    TDesignRecord design = QuickDesign();
    Save(design, dir.File("d.kvd"));
    ASSERT_EQ(RunKelvara({dir.File("d.kvd"), dir.File("batch.wav"), "0.3"}, dir).exitCode, 0);

    // The same render through the engine with the widened single-precision scale, and with 0.3 itself.
    const auto render = [&](double scale, const std::string& name) {
        design.scale = scale;
        TErrorRecord error{};
        uint8_t cancel = 0;
        KV_process(
            &design, dir.File(name).c_str(), &error, &cancel, [](int32_t, int32_t, void*) -> int32_t { return 0; },
            nullptr, 0);
        EXPECT_EQ(error.failed, 0);
        return ReadAll(dir.File(name));
    };
    EXPECT_EQ(ReadAll(dir.File("batch.wav")), render(0.30000001192092896, "single.wav"));
    EXPECT_NE(ReadAll(dir.File("batch.wav")), render(0.3, "double.wav"));
}

TEST(Batch, NamesEachTickedGroupsFileAfterTheBase) {
    struct Case {
        const char* base;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {"x.wav", {"x_A.wav", "x_B.wav"}},
        {"x", {"x_A.wav", "x_B.wav"}},
        {"my.dir/room", {"my.dir/room_A.wav", "my.dir/room_B.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        TempDir dir;
        std::filesystem::create_directory(dir.File("my.dir"));
        TDesignRecord design = QuickDesign();
        design.groups[0].ticked = 0;
        AddGroup(design, 1, "A", true);
        AddGroup(design, 2, "B", true);
        AddGroup(design, 3, "C", false);
        design.emitters[0].group = 2;
        Save(design, dir.File("d.kvd"));
        const kvtest::KelvaraOutcome outcome = RunKelvara({dir.File("d.kvd"), dir.File(c.base), "1"}, dir);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errorText;
        for (const char* name : c.expected) {
            EXPECT_TRUE(std::filesystem::exists(dir.File(name))) << name;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File(c.base)));
        EXPECT_FALSE(std::filesystem::exists(dir.File(std::string(c.base) + "_C.wav")));
    }
}

TEST(Batch, DefaultGroupWritesTheBaseNameAndAGroupNameCannotLeaveTheFolder) {
    TempDir dir;
    TDesignRecord design = QuickDesign();
    AddGroup(design, 4, "../../escape", true);
    Save(design, dir.File("d.kvd"));
    EXPECT_EQ(RunKelvara({dir.File("d.kvd"), dir.File("hall.wav"), "1"}, dir).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("hall.wav")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("hall_.._.._escape.wav")));
}

TEST(Batch, NoTickedGroupWritesNothingAndSaysSo) {
    TempDir dir;
    TDesignRecord design = QuickDesign();
    design.groups[0].ticked = 0;
    Save(design, dir.File("d.kvd"));
    const kvtest::KelvaraOutcome outcome = RunKelvara({dir.File("d.kvd"), dir.File("x.wav"), "1"}, dir);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errorText, "Warning: No emitter group is ticked: nothing is rendered\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);  // design, stdout, stderr
}

TEST(Batch, GroupsWithoutEmittersAndDesignsWithoutReceptingWallsAreNamed) {
    TempDir dir;
    TDesignRecord design = QuickDesign();
    AddGroup(design, 1, "B", true);
    design.walls[1].recepting = 0;
    Save(design, dir.File("d.kvd"));
    const kvtest::KelvaraOutcome outcome = RunKelvara({dir.File("d.kvd"), dir.File("x.wav"), "1"}, dir);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errorText,
              "Warning: Group B has no emitters: its file is empty\n"
              "Warning: The design has no recepting wall: every file is empty\n");
    EXPECT_TRUE(std::filesystem::exists(dir.File("x.wav")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("x_B.wav")));
}

TEST(Batch, FirstFailingGroupEndsTheRunAndEarlierFilesStay) {
    TempDir dir;
    TDesignRecord design = QuickDesign();
    design.groups[0].ticked = 0;
    AddGroup(design, 1, "A", true);
    AddGroup(design, 2, "B", true);
    AddGroup(design, 3, "C", true);
    Save(design, dir.File("d.kvd"));
    std::filesystem::create_directory(dir.File("x_B.wav"));  // B's file cannot be created
    const kvtest::KelvaraOutcome outcome = RunKelvara({dir.File("d.kvd"), dir.File("x.wav"), "1"}, dir);
    EXPECT_EQ(outcome.exitCode, kelvara::kExitGroupFailed);
    EXPECT_EQ(outcome.errorText,
              "Warning: Group A has no emitters: its file is empty\n"
              "Warning: Group B has no emitters: its file is empty\n"
              "Warning: Group C has no emitters: its file is empty\n"
              "File open error (\"" +
                  dir.File("x_B.wav") + "\", mode 1): Is a directory\n");
    EXPECT_TRUE(std::filesystem::exists(dir.File("x_A.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x_C.wav")));
}

TEST(Batch, MissingDesignFileIsReported) {
    TempDir dir;
    const kvtest::KelvaraOutcome outcome = RunKelvara({dir.File("none.kvd"), dir.File("x.wav"), "1"}, dir);
    EXPECT_EQ(outcome.exitCode, kelvara::kExitLoadFailed);
    EXPECT_EQ(outcome.errorText, "Resource \"" + dir.File("none.kvd") + "\" not found\n");
}

TEST(Batch, InterruptStopsTheGroupBeingTracedAndEndsTheRun) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        TDesignRecord design = QuickDesign();
        design.globalRays = 1000000;  // far longer than the test waits
        design.maxTime = 2.0;
        design.minPower = 1e-6;
        AddGroup(design, 1, "Later", true);
        Save(design, dir.File("d.kvd"));
        const std::string errorFile = dir.File("stderr.txt");
        const pid_t child = fork();
        if (child == 0) {
            const int descriptor = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(descriptor, STDERR_FILENO);
            execl(KELVARA_BINARY, KELVARA_BINARY, dir.File("d.kvd").c_str(), dir.File("x.wav").c_str(), "1",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(300000);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kelvara::kExitInterrupted);
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("x_Later.wav")));
    }
}

}  // namespace

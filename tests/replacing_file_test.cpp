// Outputs replace what was there only once complete, keep its permissions and links, take no name a user's file
// may have, and report what went wrong.
#include "jobs/replacing_file.h"

#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using kvtest::TempDir;

std::string Text(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t ModeOf(const std::string& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status.st_mode & 07777;
}

void Write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

// Nothing in the folder but what the case made: no scratch file left behind.
std::set<std::string> FilesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.File(""))) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(ReplacingFile, KeepsPermissionsLinksAndTheUsersFiles) {
    TempDir dir;
    const std::string out = dir.File("out.json");

    // A new file: the umask's permissions.
    ASSERT_EQ(kelvara::WriteReplacing(out, kelvara::TextWriter("one")), "");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(out), 0666 & ~mask);
    EXPECT_EQ(Text(out), "one");

    // A private file stays private.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(kelvara::WriteReplacing(out, kelvara::TextWriter("two")), "");
    EXPECT_EQ(ModeOf(out), 0600u);
    EXPECT_EQ(Text(out), "two");

    // A link stays a link; the file it names is replaced.
    fs::create_symlink("out.json", dir.File("link.json"));
    ASSERT_EQ(kelvara::WriteReplacing(dir.File("link.json"), kelvara::TextWriter("three")), "");
    EXPECT_TRUE(fs::is_symlink(dir.File("link.json")));
    EXPECT_EQ(Text(out), "three");

    // Files named as a scratch file might have been named are the user's and stay.
    Write(dir.File("out.json.partial"), "mine");
    Write(dir.File("out.json.part"), "mine too");
    ASSERT_EQ(kelvara::WriteReplacing(out, kelvara::TextWriter("four")), "");
    EXPECT_EQ(Text(dir.File("out.json.partial")), "mine");
    EXPECT_EQ(Text(dir.File("out.json.part")), "mine too");
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"out.json", "link.json", "out.json.partial", "out.json.part"}));
}

TEST(ReplacingFile, AFailedWriteLeavesTheOldFileAndSaysWhy) {
    TempDir dir;
    const std::string out = dir.File("out.json");
    Write(out, "old");
    EXPECT_EQ(kelvara::WriteReplacing(out,
                                      [](const std::string& path) {
                                          Write(path, "half");
                                          return std::string("the disk is full");
                                      }),
              "the disk is full");
    EXPECT_EQ(Text(out), "old");
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"out.json"});
    // A device is written in place, and its refusal reported.
    EXPECT_EQ(kelvara::WriteReplacing("/dev/full", kelvara::TextWriter(std::string(70000, 'x'))),
              std::strerror(ENOSPC));
    EXPECT_NE(kelvara::WriteReplacing(dir.File("no/such/folder/out.json"), kelvara::TextWriter("x")), "");
}

}  // namespace

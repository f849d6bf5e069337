/*
 * Finds the editor beside the running executable and starts it, either in place of this process or
 * as a child whose exit code is passed back. Both ways look the program up anew and build their
 * arguments alike; a failed start is reported on standard error and returns kExitUsage.
 */
#include "jobs/editor_program.h"

#include "jobs/batch.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <system_error>

// POSIX leaves this declaration to the program; it gives the spawned editor this process's
// environment.
extern char** environ;

namespace kelvara {
namespace {

constexpr const char* kEditorName = "kelvara-editor";

// argv for exec: the program, then `arguments`, then the closing null.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& arguments) {
    // The pointers borrow from `program` and `arguments`, which must outlive the vector.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

std::string EditorProgram() {
    std::error_code error;
    // Linux's link to the running executable, which does not depend on the working directory or on
    // PATH.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path editor = self.parent_path() / kEditorName;
    return access(editor.c_str(), X_OK) == 0 ? editor.string() : std::string();
}

int ExecEditor(const std::vector<std::string>& arguments) {
    const std::string program = EditorProgram();
    if (program.empty()) {
        std::fprintf(stderr,
                     "kelvara: the editor (%s) is not installed beside this program; to render, see "
                     "'kelvara --help'\n",
                     kEditorName);
        return kExitUsage;
    }
    std::vector<char*> argv = ArgumentVector(program, arguments);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed, since success does not return.
    std::fprintf(stderr, "kelvara: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return kExitUsage;
}

int RunEditorProgram(const std::vector<std::string>& arguments) {
    const std::string program = EditorProgram();
    std::vector<char*> argv = ArgumentVector(program, arguments);
    pid_t child = 0;
    if (program.empty() || posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "kelvara: cannot start %s\n", program.empty() ? kEditorName : program.c_str());
        return kExitUsage;
    }
    int status = 0;
    // A caught signal can break off the wait; without the retry, status would still be 0 and read
    // as success.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // An editor ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kelvara

// Runs the real kelvara program as a child process and collects what it printed and its exit code.
#pragma once

#include "support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kvtest {

struct KelvaraOutcome {
    int exitCode;  // -1 when the program did not exit normally (a crash)
    std::string outputText;
    std::string errorText;
};

inline std::string FileText(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `unsetVariables` are removed from the child's environment (DISPLAY, to try the editor without a display);
// `insideDir` runs it with `dir` as its working folder, where relative names then point; `inputFile`, when
// given, is its standard input.
inline KelvaraOutcome RunKelvara(const std::vector<std::string>& arguments, const TempDir& dir,
                                 const std::vector<std::string>& unsetVariables = {}, bool insideDir = false,
                                 const std::string& inputFile = {}) {
    const std::string outputFile = dir.File("stdout.txt");
    const std::string errorFile = dir.File("stderr.txt");
    const pid_t child = fork();
    if (child == 0) {
        dup2(open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        dup2(open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        for (const std::string& variable : unsetVariables) {
            unsetenv(variable.c_str());
        }
        if (!inputFile.empty()) {
            dup2(open(inputFile.c_str(), O_RDONLY), STDIN_FILENO);
        }
        if (insideDir && chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(KELVARA_BINARY)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(KELVARA_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileText(outputFile), FileText(errorFile)};
}

}  // namespace kvtest

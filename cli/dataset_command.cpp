// kelvara dataset: random rooms of a recipe rendered as Dask tasks. The work is the Python package's
// (kelvara.datasets), which this command starts with the Python it was built for, finding the package beside
// this program in the build tree or the install prefix, else on that Python's own path.
#include "command_registry.h"
#include "jobs/batch.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace kelvara {
namespace {

// Filled by the parser and turned into the arguments of the Python module; an empty scheduler
// means that the option is not passed on.
struct TDatasetCommand {
    std::string recipeFile;
    int roomCount = 0;
    std::string outputFolder;
    std::string scheduler;
};

// The folder holding the kelvara package beside this program (build tree or install prefix), or "".
std::string PackageFolderBeside() {
    std::error_code error;
    // On Linux this link leads to the running executable itself, so the search works whether the
    // program was started by a full path, through PATH or by a symbolic link.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    // The build tree is tried before the install prefix; both paths are relative to the folder of
    // the executable.
    for (const char* relative : {KELVARA_PYTHON_FROM_BUILD_BIN, KELVARA_PYTHON_FROM_INSTALLED_BIN}) {
        const std::filesystem::path folder = self.parent_path() / relative;
        // Looks for the module itself, so a folder that merely bears the package's name does not
        // match. With the error argument, a path that cannot be examined counts as absent instead
        // of throwing.
        if (std::filesystem::exists(folder / "kelvara" / "datasets.py", error)) {
            return folder.lexically_normal().string();
        }
    }
    return {};
}

int RunDataset(const TDatasetCommand& command) {
    if (const std::string folder = PackageFolderBeside(); !folder.empty()) {
        const char* inherited = std::getenv("PYTHONPATH");
        // The package beside the program goes first and so wins over one the user's path names: /p
        // and an inherited /q give /p:/q. An empty variable is treated as unset, which avoids a
        // trailing colon.
        const std::string path = inherited != nullptr && *inherited != 0 ? folder + ":" + inherited : folder;
        setenv("PYTHONPATH", path.c_str(), 1);
    }
    std::vector<std::string> arguments = {KELVARA_PYTHON,
                                          "-m",
                                          "kelvara.datasets",
                                          command.recipeFile,
                                          "--n",
                                          std::to_string(command.roomCount),
                                          "--out",
                                          command.outputFolder};
    if (!command.scheduler.empty()) {
        arguments.insert(arguments.end(), {"--scheduler", command.scheduler});
    }
    // These pointers lead into the strings of arguments, so that vector must not change from here
    // until the exec. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // On success this does not return: Python takes over the process, and its exit status becomes
    // the command's. The lines below run only when the start failed.
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "kelvara dataset: cannot start %s: %s\n", argv[0], std::strerror(errno));
    return kExitUsage;
}

TCommandRun DeclareDataset(CLI::App& command, const TProcessSettings&) {
    // Shared with the returned closure, because CLI11 writes into these fields after this function
    // has returned.
    auto parsed = std::make_shared<TDatasetCommand>();
    command.footer(
        "\nRoom i of a recipe comes from the recipe's seed and i alone: the same recipe gives the same files on\n"
        "any number of workers. DIR gets room-NNNNNN.wav (32-bit float; .npy with \"format\": \"npy\") and\n"
        "metadata.jsonl, one line per room (polygon, material, positions, seed, T30, C50 and DRR per band);\n"
        "run again after an interruption, it renders only the rooms that table lacks. Needs the Python package\n"
        "(README, Datasets).\n\n"
        "Example:\n  kelvara dataset examples/dataset-recipe.json --n 20 --out rooms\n");
    command.add_option("RECIPE", parsed->recipeFile, "recipe of the rooms (JSON)")->required();
    command.add_option("--n", parsed->roomCount, "rooms to render")->required()->check(CLI::PositiveNumber);
    command.add_option("--out", parsed->outputFolder, "folder of the impulses and the metadata table")
        ->required()
        ->type_name("DIR");
    command
        .add_option("--scheduler", parsed->scheduler,
                    "address of a Dask scheduler (tcp://HOST:8786); without it, one worker per core on this machine")
        ->type_name("ADDRESS");
    return [parsed] { return RunDataset(*parsed); };
}

// The engine flag is false, so this command asks for no matching engine library. RunDataset itself
// returns only kExitUsage; the other statuses are those of the Python process.
const TCommandRegistration kDataset(
    {"dataset",
     "Render a dataset of random rooms from a recipe, on this machine or a Dask cluster",
     80,
     false,
     {kExitOk, kExitUsage, kExitLoadFailed, kExitGroupFailed, kExitInterrupted},
     DeclareDataset});

}  // namespace
}  // namespace kelvara

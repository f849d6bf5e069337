// The subcommands of kelvara. Each command's source file registers it with a static TCommandRegistration: its
// name, its line in the overview, and a function that declares its arguments on its own CLI11 app and returns
// what runs it once they are parsed. The command line knows the commands only through this list.
#pragma once

#include "kv/kv.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace kelvara {

using TCommandRun = std::function<int()>;

struct TCommandDefinition {
    const char* name;
    const char* summary;            // one line for the overview
    int rank;                       // place in the overview, smallest first
    bool usesEngine;                // it calls the engine library, whose version must then match
    std::vector<int> exitStatuses;  // what it can end with, listed in its help
    // Declares the command's arguments on `command` and returns what runs it with their parsed values.
    TCommandRun (*declare)(CLI::App& command, const TProcessSettings& machine);
};

class TCommandRegistration {
  public:
    explicit TCommandRegistration(const TCommandDefinition& definition);
};

// Every registered command, by rank.
std::vector<TCommandDefinition> RegisteredCommands();
bool IsCommandName(std::string_view word);

// The exit statuses `codes` with their meanings, as a help section; every status when `codes` is empty.
std::string ExitStatusText(const std::vector<int>& codes = {});

// The name among `names` that `word` most likely misspells (a letter or two off, or a prefix of it), if any.
std::optional<std::string> ClosestName(std::string_view word, const std::vector<std::string>& names);

// Options and checks that several commands declare alike.
std::string VersionText();
// --engine ENGINE into `engine` (one of the engine names).
void AddEngineOption(CLI::App& command, std::string& engine);

}  // namespace kelvara

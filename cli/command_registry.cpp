#include "command_registry.h"

#include "jobs/run_settings.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace kelvara {
namespace {

// Built on first use: registrations run during static initialisation, in no fixed order across files.
std::vector<TCommandDefinition>& Registry() {
    static std::vector<TCommandDefinition> commands;
    return commands;
}

}  // namespace

TCommandRegistration::TCommandRegistration(const TCommandDefinition& definition) { Registry().push_back(definition); }

std::vector<TCommandDefinition> RegisteredCommands() {
    std::vector<TCommandDefinition> commands = Registry();
    std::sort(commands.begin(), commands.end(),
              [](const TCommandDefinition& a, const TCommandDefinition& b) { return a.rank < b.rank; });
    return commands;
}

bool IsCommandName(std::string_view word) {
    const std::vector<TCommandDefinition>& commands = Registry();
    return std::any_of(commands.begin(), commands.end(),
                       [word](const TCommandDefinition& command) { return word == command.name; });
}

std::string VersionText() {
    return "kelvara " KELVARA_VERSION " (engine interface " + std::to_string(KV_getVersion()) + ")";
}

void AddEngineOption(CLI::App& command, std::string& engine) {
    engine = kEngineNames.front().name;
    command
        .add_option("--engine", engine,
                    "accurate (the default: energy per octave band along true paths, on every core) or classic "
                    "(the same bits as earlier releases, as the classic form 'kelvara DESIGN OUT SCALE' renders)")
        ->type_name("ENGINE")
        ->check(CLI::IsMember({std::string(EngineName(KV_ENGINE_CLASSIC)), std::string(EngineName(KV_ENGINE_ACCURATE))})
                    .description(""));
}

}  // namespace kelvara

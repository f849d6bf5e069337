/*
 * Keeps the list of subcommands that static registrations fill before main starts, and answers
 * what the command line asks of it. Each TCommandRegistration appends its definition to the one
 * vector behind Registry, and the lookups read that vector, so they give full answers only once
 * static initialisation is over. The remaining functions are stateless helpers: help text for exit
 * codes, a guess at a mistyped name, and the version and engine option that commands share.
 */
#include "command_registry.h"

#include "jobs/batch.h"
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

struct TExitStatus {
    int code;
    const char* meaning;
};

constexpr TExitStatus kExitStatuses[] = {
    {kExitOk, "done"},
    {kExitProblemsFound, "check: the plan has problems"},
    {kExitUsage, "bad command line or value: nothing was rendered or written"},
    {kExitLoadFailed, "an input file could not be read"},
    {kExitGroupFailed, "a group could not be generated, or an output not written (files of earlier groups stay)"},
    {kExitEngineVersion, "the engine library is not the version this program needs"},
    {kExitInterrupted, "interrupted with Ctrl-C (the group being traced writes no file)"},
};

// Edits (insertions, deletions, substitutions) that turn `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
    // Only one row of the distance table is kept: before pass i, row[j] is the distance from the
    // first i - 1 letters of a to the first j of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left is overwritten before it is needed, so it is carried along
        // in diagonal.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

TCommandRegistration::TCommandRegistration(const TCommandDefinition& definition) { Registry().push_back(definition); }

std::vector<TCommandDefinition> RegisteredCommands() {
    // A copy is sorted, so the registry keeps its own order. Commands of equal rank may come out
    // in either order, as std::sort is not stable.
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

std::string ExitStatusText(const std::vector<int>& codes) {
    std::string text = "Exit status:\n";
    for (const TExitStatus& status : kExitStatuses) {
        if (codes.empty() || std::find(codes.begin(), codes.end(), status.code) != codes.end()) {
            const std::string code = std::to_string(status.code);
            // The code column is five characters wide: a one-digit code gets four spaces. A code
            // longer than that would make the unsigned count wrap.
            text += "  " + code + std::string(5 - code.size(), ' ') + status.meaning + "\n";
        }
    }
    return text;
}

std::optional<std::string> ClosestName(std::string_view word, const std::vector<std::string>& names) {
    // A third of the word may be wrong, and at least one letter: "rendr", "analyse", "expotr".
    const size_t allowed = std::max<size_t>(1, word.size() / 3);
    std::optional<std::string> closest;
    // One more than allowed, so that the strict comparison below accepts a distance of exactly
    // allowed and, on a tie, keeps the earlier name. "expotr" has six letters and allows 2, which
    // is what two swapped letters cost.
    size_t closestDistance = allowed + 1;
    for (const std::string& name : names) {
        // Three letters or more that begin a name count as distance 0, so "conv" finds "convolve"
        // although five letters are lacking.
        const bool prefix = word.size() >= 3 && name.compare(0, word.size(), word) == 0;
        const size_t distance = prefix ? 0 : EditDistance(word, name);
        if (distance < closestDistance) {
            closest = name;
            closestDistance = distance;
        }
    }
    return closest;
}

std::string VersionText() {
    return "kelvara " KELVARA_VERSION " (engine interface " + std::to_string(KV_getVersion()) + ")";
}

void AddEngineOption(CLI::App& command, std::string& engine) {
    // The default is set before parsing, and CLI11 overwrites it only when the option is given.
    // The option keeps a reference, so engine must outlive the parse.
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

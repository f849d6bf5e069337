#include "render_command.h"

#include "acoustics/room_estimate.h"
#include "analysis_commands.h"
#include "arrivals_csv.h"
#include "design/design_setter.h"
#include "design/text_encoding.h"
#include "design_commands.h"
#include "jobs/batch.h"
#include "jobs/output_name.h"
#include "jobs/render_warnings.h"
#include "jobs/replacing_file.h"
#include "render_report.h"

#include "kv/design_record.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <variant>

namespace kelvara {
namespace {

void Say(const std::string& text) { std::fprintf(stderr, "kelvara render: %s\n", text.c_str()); }

// The slots of the named groups in slot order, or nothing after saying which name matches no group.
std::optional<std::vector<int32_t>> NamedGroups(const TDesignRecord& design, const std::vector<std::string>& names) {
    std::vector<int32_t> slots;
    for (const std::string& name : names) {
        const auto latin1 = Utf8ToLatin1(name);
        int32_t found = -1;
        for (int32_t slot = 0; slot < KV_MAX_GROUPS && std::holds_alternative<std::string>(latin1); ++slot) {
            if (design.groups[slot].used && kv::TextField(design.groups[slot].name) == std::get<std::string>(latin1)) {
                found = slot;
            }
        }
        if (found < 0) {
            std::string known;
            for (int32_t slot = 0; slot < KV_MAX_GROUPS; ++slot) {
                if (design.groups[slot].used) {
                    known +=
                        (known.empty() ? "'" : ", '") + Latin1ToUtf8(kv::TextField(design.groups[slot].name)) + "'";
                }
            }
            Say("--group '" + name + "': the design has no such group (its groups: " + known + ")");
            return std::nullopt;
        }
        slots.push_back(found);
    }
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

std::string WriteReport(const std::string& fileName, const TJson& report) {
    return WriteReplacing(fileName, TextWriter(report.dump(2) + '\n'));
}

// The same file under any spelling of its path (whether or not it exists yet).
std::filesystem::path Identity(const std::string& file) {
    // Absolute first: the library leaves a relative path of which nothing exists as it is.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute : resolved).lexically_normal();
}

struct TOutput {
    std::string what;  // as the user named it: "--report", the impulse of a group
    std::string file;
    bool impulse;
};

// A message when an output is the design or the same file as an earlier output; empty when every output is a
// file of its own. (Two groups' impulses of one name are the render's to refuse, as in the classic form.)
std::string OutputClash(const std::string& designFile, const std::vector<TOutput>& outputs) {
    const std::filesystem::path design = Identity(designFile);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::filesystem::path file = Identity(outputs[i].file);
        if (file == design) {
            return outputs[i].what + " would replace the design " + designFile;
        }
        for (size_t j = 0; j < i; ++j) {
            if (!(outputs[i].impulse && outputs[j].impulse) && Identity(outputs[j].file) == file) {
                return outputs[i].what + " would replace " + outputs[j].what + " (" + outputs[i].file + ")";
            }
        }
    }
    return {};
}

}  // namespace

int RunRender(const TRenderCommand& command, const TProcessSettings& machine) {
    const auto started = std::chrono::steady_clock::now();
    CatchInterrupts();
    auto design = std::make_unique<TDesignRecord>();
    if (!LoadDesign("render", command.designFile, *design)) {
        return kExitLoadFailed;
    }
    // Every change is checked before anything is rendered; the design file itself is never touched.
    bool refused = false;
    for (const auto& [given, assignment] : command.changes) {
        for (const TProblem& problem : SetDesignField(*design, assignment)) {
            Say(given + ": " + ProblemText(problem));
            refused = true;
        }
    }
    if (refused) {
        return kExitUsage;
    }
    const std::optional<std::vector<int32_t>> slots =
        command.groups.empty() ? std::optional(TickedGroups(*design)) : NamedGroups(*design, command.groups);
    if (!slots) {
        return kExitUsage;
    }

    TGroupRender render;
    render.baseName = command.outputFile;
    render.groupSlots = *slots;
    render.settings = machine;
    if (command.threadCount) {
        // More threads than cores only take turns on them.
        const auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
        render.settings.threadCount = cores > 0 ? std::min(*command.threadCount, cores) : *command.threadCount;
    }
    render.settings.engine = command.engine;
    if (command.ditherSeed) {
        render.settings.flags |= KV_SETTINGS_DITHER_SEED;
        render.settings.ditherSeed = *command.ditherSeed;
    }
    // What the render writes: the groups' impulses, then the arrivals and the report. None may be the design or
    // another output, and with --no-overwrite none may exist.
    std::vector<TOutput> outputs;
    for (const int32_t slot : render.groupSlots) {
        const std::string name = kv::TextField(design->groups[slot].name);
        outputs.push_back({"the impulse of group \"" + name + "\"", GroupOutputName(command.outputFile, name), true});
    }
    if (!command.arrivalsFile.empty()) {
        outputs.push_back({"--arrivals", command.arrivalsFile, false});
    }
    if (!command.reportFile.empty()) {
        outputs.push_back({"--report", command.reportFile, false});
    }
    if (const std::string clash = OutputClash(command.designFile, outputs); !clash.empty()) {
        Say(clash + ": nothing was rendered");
        return kExitUsage;
    }
    if (command.noOverwrite) {
        for (const TOutput& output : outputs) {
            if (std::filesystem::exists(output.file)) {
                Say(output.file + " exists and --no-overwrite keeps it: nothing was rendered");
                return kExitUsage;
            }
        }
    }
    render.showProgress = !command.quiet;
    render.groupDone = [&](const TGroupRun& run) {
        if (run.result == TGroupRun::TResult::Failed) {
            std::fprintf(stderr, "%s\n", run.message.c_str());
        } else if (!command.quiet) {
            std::fputs(GroupRunText(run, *design).c_str(), stderr);
        }
    };
    PrintRenderWarnings(*design, render.groupSlots);

    TRenderSummary summary;
    summary.exitCode = RenderGroups(*design, render, summary.runs);
    summary.wallClockSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (command.analyze) {
        for (const kv::analysis::TAdvice& advice : kv::analysis::DesignAdvice(*design)) {
            std::printf("Advice: %s\n", advice.message.c_str());
        }
        for (const TGroupRun& run : summary.runs) {
            if (run.result == TGroupRun::TResult::Written) {
                std::fputs(ImpulseFigures(run.fileName).c_str(), stdout);
            }
        }
    }
    TJson arrivalsNote;
    // An interrupted run writes no arrivals of groups it never rendered.
    if (!command.arrivalsFile.empty() && summary.exitCode != kExitInterrupted) {
        const TArrivalsWritten arrivals = WriteArrivalsCsv(
            *design, render.groupSlots, command.engine, command.arrivalsLimit, command.arrivalsFile, InterruptByte());
        if (arrivals.cancelled) {
            Say("--arrivals: interrupted; " + command.arrivalsFile + " was not written");
            summary.exitCode = kExitInterrupted;
        } else if (!arrivals.failure.empty()) {
            Say("--arrivals: " + arrivals.failure);
            summary.exitCode = summary.exitCode == kExitOk ? kExitGroupFailed : summary.exitCode;
        } else if (arrivals.written < arrivals.total) {
            Say("--arrivals: wrote the first " + std::to_string(arrivals.written) + " of " +
                std::to_string(arrivals.total) + " arrivals to " + command.arrivalsFile + " (--arrivals-limit " +
                std::to_string(command.arrivalsLimit) + ")");
        }
        if (!arrivals.cancelled) {
            arrivalsNote = {{"file", command.arrivalsFile},
                            {"written", arrivals.written},
                            {"total", arrivals.total},
                            {"cut", arrivals.written < arrivals.total}};
        }
    }
    if (!command.reportFile.empty()) {
        summary.designFile = command.designFile;
        summary.outputFile = command.outputFile;
        for (const auto& change : command.changes) {
            summary.changes.push_back(change.first);
        }
        summary.settings = render.settings;
        TJson report = RenderReportJson(summary, *design);
        if (!arrivalsNote.is_null()) {
            report["arrivals"] = arrivalsNote;
        }
        if (const std::string failure = WriteReport(command.reportFile, report); !failure.empty()) {
            Say("cannot write the report " + command.reportFile + ": " + failure);
            return summary.exitCode == kExitOk ? kExitGroupFailed : summary.exitCode;
        }
    }
    return summary.exitCode;
}

}  // namespace kelvara

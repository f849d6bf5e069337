/*
 * Renders groups of a design into impulse files in the form the user asked for. RunRender applies
 * the changes to the loaded record, picks the groups, settles every output path and refuses what
 * cannot work, all before RenderGroups starts; figures, arrivals and the report follow. When the
 * engine's WAV file is not the wanted output, groups are rendered into a scratch folder and the
 * groupDone callback delivers each one. Failed deliveries are merged into the summary afterwards,
 * because RenderGroups does not know of them. DeclareRender turns the typed options into the same
 * field assignments that --set uses.
 */
#include "render_command.h"

#include "acoustics/audio_container.h"
#include "acoustics/impulse_signal.h"
#include "acoustics/room_estimate.h"
#include "analysis_commands.h"
#include "arrivals_csv.h"
#include "command_registry.h"
#include "design/design_fields.h"
#include "design/design_setter.h"
#include "design/text_encoding.h"
#include "design_commands.h"
#include "jobs/batch.h"
#include "jobs/output_name.h"
#include "jobs/render_warnings.h"
#include "jobs/replacing_file.h"
#include "jobs/run_settings.h"
#include "jobs/scratch_folder.h"
#include "render_report.h"

#include "kv/design_record.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>
#include <variant>

namespace kelvara {
namespace {

namespace ka = kv::analysis;

// Messages go to standard error, because standard output may be carrying the impulse.
void Say(const std::string& text) { std::fprintf(stderr, "kelvara render: %s\n", text.c_str()); }

// The slots of the named groups in slot order, or nothing after saying which name matches no group.
std::optional<std::vector<int32_t>> NamedGroups(const TDesignRecord& design, const std::vector<std::string>& names) {
    std::vector<int32_t> slots;
    for (const std::string& name : names) {
        // Group names are stored in Latin-1 and arguments are read as UTF-8. A name that cannot be
        // converted leaves the other alternative in the variant, so the loop below does not run
        // and the name is reported as unknown.
        const auto latin1 = Utf8ToLatin1(name);
        int32_t found = -1;
        for (int32_t slot = 0; slot < KV_MAX_GROUPS && std::holds_alternative<std::string>(latin1); ++slot) {
            if (design.groups[slot].used && kv::TextField(design.groups[slot].name) == std::get<std::string>(latin1)) {
                found = slot;
            }
        }
        if (found < 0) {
            // Lists the names the user could have meant, converted back to UTF-8: 'Stage',
            // 'Balcony'.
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
    // Each group is rendered once, however often it was named: slots 2, 0, 2 become 0, 2. unique
    // removes only neighbours, so the sort has to come first.
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

// The report as a file, or on standard output for "-".
std::string WriteReport(const std::string& fileName, const TJson& report) {
    return WriteTextOutput(fileName, report.dump(2) + '\n');
}

// The file of group `group` for the output `base`; group files keep the container the user named ("h.aiff"
// gives "h_Stage.aiff").
std::string GroupFile(const std::string& base, const std::string& group, ka::TAudioContainer container) {
    std::string file = GroupOutputName(base, group);
    // A name equal to base is the user's own and stays as typed. Otherwise the last four
    // characters, ".wav", give way to the user's extension: "h_Stage.wav" becomes "h_Stage.aiff".
    if (container != ka::TAudioContainer::Wav && file != base) {
        file.replace(file.size() - 4, 4, std::filesystem::path(base).extension().string());
    }
    return file;
}

// Puts the rendered WAV file `wavFile` where the user asked: into standard output ("-") or, in the container
// `container`, at `file`. Returns "" or the reason it could not.
std::string Deliver(const std::string& wavFile, const std::string& file, ka::TAudioContainer container) {
    if (file == "-") {
        std::ifstream in(wavFile, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration. The whole file is held in memory before it is written out.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return in.bad() ? std::string("cannot read the rendered impulse") : WriteTextOutput("-", bytes);
    }
    // The lambda writes to the path it is given, not to file, and answers with the reason of a
    // failure or an empty string. The exception is turned into text here, since that is the only
    // failure this callback reports.
    return WriteReplacing(file, [&](const std::string& path) {
        try {
            ka::CopyIntoContainer(wavFile, path, container);
            return std::string();
        } catch (const ka::EAnalysisError& error) {
            return std::string(error.what());
        }
    });
}

// The same file under any spelling of its path (whether or not it exists yet).
std::filesystem::path Identity(const std::string& file) {
    // Absolute first: the library leaves a relative path of which nothing exists as it is.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    // Resolves symbolic links in the part that exists and keeps the rest as written. If that
    // fails, the absolute path is compared instead, so two spellings such as ./a.wav and
    // out/../a.wav still meet after normalising.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute : resolved).lexically_normal();
}

struct TOutput {
    std::string what;  // as the user named it: "--report", the impulse of a group
    std::string file;
    // True for the impulse of a group, false for the arrivals and the report; two impulses are not
    // compared with each other.
    bool impulse;
};

// A message when an output is the design or the same file as an earlier output; empty when every output is a
// file of its own. (Two groups' impulses of one name are the render's to refuse, as in the classic form.)
std::string OutputClash(const std::string& designFile, const std::vector<TOutput>& outputs) {
    const std::filesystem::path design = Identity(designFile);
    for (size_t i = 0; i < outputs.size(); ++i) {
        // "-" is treated like a file name here, so two outputs that both ask for standard output,
        // such as --report - and --arrivals -, count as a clash.
        const std::filesystem::path file = Identity(outputs[i].file);
        if (file == design && designFile != "-") {  // standard input is never replaced
            return outputs[i].what + " would replace the design " + designFile;
        }
        for (size_t j = 0; j < i; ++j) {
            // Compares with earlier outputs only, which covers each pair once and names the later
            // one as the offender.
            if (!(outputs[i].impulse && outputs[j].impulse) && Identity(outputs[j].file) == file) {
                return outputs[i].what + " would replace " + outputs[j].what + " (" + outputs[i].file + ")";
            }
        }
    }
    return {};
}

}  // namespace

int RunRender(const TRenderCommand& command, const TProcessSettings& machine) {
    // Taken before the design is loaded, so the reported time includes loading, checks and
    // delivery as well as the rendering.
    const auto started = std::chrono::steady_clock::now();
    CatchInterrupts();
    auto design = std::make_unique<TDesignRecord>();
    if (!LoadDesign("render", command.designFile, *design)) {
        return kExitLoadFailed;
    }
    // Every change is checked before anything is rendered; the design file itself is never touched.
    bool refused = false;
    // Changes apply in order, each on top of those before it. The loop goes on after a refusal, so
    // one run names every bad value; the half-changed record is then dropped.
    for (const auto& [given, assignment] : command.changes) {
        for (const TProblem& problem : SetDesignField(*design, assignment)) {
            // Names the change as the user typed it ("--seed x") and not as the field assignment
            // made from it.
            Say(given + ": " + ProblemText(problem));
            refused = true;
        }
    }
    if (refused) {
        return kExitUsage;
    }
    // Without --group the ticked groups are rendered. An empty optional can come only from
    // NamedGroups, which has already printed the reason.
    const std::optional<std::vector<int32_t>> slots =
        command.groups.empty() ? std::optional(TickedGroups(*design)) : NamedGroups(*design, command.groups);
    if (!slots) {
        return kExitUsage;
    }

    // An emitter with a ray count of its own would ignore the global count that --rays sets, so it
    // is switched to the global one. Emitters of groups that are not rendered keep their setting.
    if (command.raysForEveryEmitter) {
        for (TEmitterSlot& emitter : design->emitters) {
            const int32_t group = emitter.group;  // a copy: the record is packed
            if (emitter.used && std::find(slots->begin(), slots->end(), group) != slots->end()) {
                emitter.useGlobalRays = 1;
            }
        }
    }
    // The container follows the output's extension; the engine writes WAV, so other containers and standard
    // output get the groups rendered into a private folder and copied from there once written.
    const bool toStandardOutput = command.outputFile == "-";
    // Standard output has no extension to go by and gets WAV. For a file, nothing comes back when
    // the extension is not a known container.
    const std::optional<ka::TAudioContainer> container =
        toStandardOutput ? std::optional(ka::TAudioContainer::Wav) : ka::ContainerForName(command.outputFile);
    if (!container) {
        Say(command.outputFile + ": impulses are written as " + ka::KnownContainerExtensions() +
            " files, or to standard output with -");
        return kExitUsage;
    }
    // Must come after the changes, as the bit depth tested is the changed one: a 32-bit float
    // design is refused for hall.flac but accepted with --bit-depth 24.
    if (!ka::ContainerHolds(*container, design->bitDepth)) {
        Say(command.outputFile +
            ": FLAC holds integer samples of 8 to 24 bits; this design renders 32-bit float "
            "(render with --bit-depth 24, or write .wav or .aiff)");
        return kExitUsage;
    }
    // No group at all is refused here too: one stream takes exactly one impulse.
    if (toStandardOutput && slots->size() != 1) {
        Say("- writes one impulse to standard output and " + std::to_string(slots->size()) +
            " groups would render: name one with --group");
        return kExitUsage;
    }
    if (toStandardOutput && command.analyze) {
        Say("--analyze prints on standard output, where the impulse goes: write the impulse to a file");
        return kExitUsage;
    }
    // Declared at this level so that the folder object lives until the function returns: the
    // callback below reads rendered files from it while groups finish. It stays empty when the
    // engine can write straight to the user's WAV file.
    std::optional<TScratchFolder> staging;
    if (toStandardOutput || *container != ka::TAudioContainer::Wav) {
        staging.emplace("kelvara-render");
        if (!staging->Made()) {
            Say(std::string("cannot make a private folder to render into: ") + std::strerror(errno));
            return kExitGroupFailed;
        }
    }

    TGroupRender render;
    // The scratch name always ends in .wav, the engine's own form, whatever extension the user
    // chose.
    render.baseName = staging ? staging->File("impulse.wav") : command.outputFile;
    render.groupSlots = *slots;
    render.settings = machine;
    if (command.threadCount) {
        // More threads than cores only take turns on them.
        const auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
        // hardware_concurrency may return 0 when the count is unknown, and the request is then
        // taken as it is. Otherwise 16 threads asked for on 8 cores become 8. Without --threads
        // the machine's setting stands.
        render.settings.threadCount = cores > 0 ? std::min(*command.threadCount, cores) : *command.threadCount;
    }
    render.settings.engine = command.engine;
    if (!command.classicWaveHeader) {
        // Added to the flags that came with the machine's settings, which are kept.
        render.settings.flags |= KV_SETTINGS_EXTENSIBLE_WAV;
    }
    if (command.ditherSeed) {
        // The flag says that a seed was given; the value alone could not, because 0 is an accepted
        // seed.
        render.settings.flags |= KV_SETTINGS_DITHER_SEED;
        render.settings.ditherSeed = *command.ditherSeed;
    }
    // What the render writes: the groups' impulses, then the arrivals and the report. None may be the design or
    // another output, and with --no-overwrite none may exist.
    std::vector<TOutput> outputs;
    // Stays empty when nothing is staged, and the lookups after the render then leave the file
    // names alone.
    std::map<std::string, std::string> delivered;  // file rendered into the private folder -> the user's
    for (const int32_t slot : render.groupSlots) {
        const std::string name = kv::TextField(design->groups[slot].name);
        // The user's name for this group's impulse. It is worked out before rendering, so that
        // clashes and existing files are found while nothing has been written.
        const std::string file =
            toStandardOutput ? command.outputFile : GroupFile(command.outputFile, name, *container);
        outputs.push_back({"the impulse of group \"" + name + "\"", file, true});
        if (staging) {
            // The key must be spelled just as the finished run reports its file, since the
            // callback looks it up by that name. Both start from render.baseName.
            delivered[GroupOutputName(render.baseName, name)] = file;
        }
    }
    if (!command.arrivalsFile.empty()) {
        outputs.push_back({"--arrivals", command.arrivalsFile, false});
    }
    if (!command.reportFile.empty()) {
        outputs.push_back({"--report", command.reportFile, false});
    }
    // Comes after all outputs are listed, so an impulse, the arrivals and the report are each
    // compared with the design and with one another.
    if (const std::string clash = OutputClash(command.designFile, outputs); !clash.empty()) {
        Say(clash + ": nothing was rendered");
        return kExitUsage;
    }
    if (command.noOverwrite) {
        // Covers the arrivals and the report as well as the impulses. "-" is skipped, as standard
        // output replaces no file.
        for (const TOutput& output : outputs) {
            if (output.file != "-" && std::filesystem::exists(output.file)) {
                Say(output.file + " exists and --no-overwrite keeps it: nothing was rendered");
                return kExitUsage;
            }
        }
    }
    render.showProgress = !command.quiet;
    // Filled by the callback during the render and read after it, so it is declared outside the
    // lambda, which captures it by reference.
    std::map<int32_t, std::string> deliveryFailures;  // by slot
    render.groupDone = [&](const TGroupRun& rendered) {
        // A copy, so that the summary line can show the user's file and a failed delivery without
        // touching the run that RenderGroups holds.
        TGroupRun run = rendered;
        if (staging && run.result == TGroupRun::TResult::Written) {
            // at throws for a name that is not in the map, so a mismatch between the two spellings
            // cannot pass as an empty path.
            run.fileName = delivered.at(rendered.fileName);
            if (const std::string failure = Deliver(rendered.fileName, run.fileName, *container); !failure.empty()) {
                run.result = TGroupRun::TResult::Failed;
                run.message = "kelvara render: cannot write " + run.fileName + ": " + failure;
                // Remembered by slot, because the run in summary.runs still says Written and has
                // to be corrected after the render.
                deliveryFailures[run.slot] = run.message;
            }
        }
        // Failures are printed even with --quiet, which silences only progress and the summaries
        // of groups that did not fail.
        if (run.result == TGroupRun::TResult::Failed) {
            std::fprintf(stderr, "%s\n", run.message.c_str());
        } else if (!command.quiet) {
            std::fputs(GroupRunText(run, *design).c_str(), stderr);
        }
    };
    // Printed before the render starts, so a user can stop a doubtful one early; --quiet does not
    // suppress this call.
    PrintRenderWarnings(*design, render.groupSlots);

    TRenderSummary summary;
    summary.exitCode = RenderGroups(*design, render, summary.runs);
    // Brings the runs in line with what the user has on disk: failed deliveries become failures,
    // and scratch names are replaced by delivered ones. The analysis and the report below rely on
    // both.
    for (TGroupRun& run : summary.runs) {
        if (const auto failure = deliveryFailures.find(run.slot); failure != deliveryFailures.end()) {
            run.result = TGroupRun::TResult::Failed;
            run.message = failure->second;
            // Only a success is turned into a failure; an interrupt or an earlier error keeps its
            // own code.
            summary.exitCode = summary.exitCode == kExitOk ? kExitGroupFailed : summary.exitCode;
        } else if (const auto file = delivered.find(run.fileName); file != delivered.end()) {
            run.fileName = file->second;
        }
    }
    // Taken here, so the time spent on analysis, arrivals and the report is not counted.
    summary.wallClockSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (command.analyze) {
        // Advice goes to standard error and the figures to standard output, so a script can read
        // the figures alone.
        for (const kv::analysis::TAdvice& advice : kv::analysis::DesignAdvice(*design)) {
            std::fprintf(stderr, "Advice: %s\n", advice.message.c_str());
        }
        for (const TGroupRun& run : summary.runs) {
            // Only written impulses are measured; a failed or interrupted group has no finished
            // file to read.
            if (run.result == TGroupRun::TResult::Written) {
                std::fputs(ImpulseFigures(run.fileName).c_str(), stdout);
            }
        }
    }
    // Stays null unless the arrivals were attempted and not interrupted; the report then has no
    // "arrivals" entry.
    TJson arrivalsNote;
    // An interrupted run writes no arrivals of groups it never rendered.
    if (!command.arrivalsFile.empty() && summary.exitCode != kExitInterrupted) {
        // Uses the changed design and the rendered slots, so the rows describe the same groups as
        // the impulses. The last argument lets Ctrl-C stop this step as well.
        const TArrivalsWritten arrivals = WriteArrivalsCsv(
            *design, render.groupSlots, command.engine, command.arrivalsLimit, command.arrivalsFile, InterruptByte());
        if (arrivals.cancelled) {
            Say("--arrivals: interrupted; " + command.arrivalsFile + " was not written");
            // An interrupt replaces any earlier code, unlike the failure below, which gives way to
            // one already set.
            summary.exitCode = kExitInterrupted;
        } else if (!arrivals.failure.empty()) {
            Say("--arrivals: " + arrivals.failure);
            summary.exitCode = summary.exitCode == kExitOk ? kExitGroupFailed : summary.exitCode;
        } else if (arrivals.written < arrivals.total) {
            // Reaching the limit is no error and leaves the exit code alone. With a limit of 1000
            // and 2500 arrivals, this says the first 1000 of 2500, and the report gets "cut":
            // true.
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
    // Written after failed and interrupted renders too, so a script can read there what became of
    // each group.
    if (!command.reportFile.empty()) {
        summary.designFile = command.designFile;
        summary.outputFile = command.outputFile;
        for (const auto& change : command.changes) {
            // The report lists the changes as typed, not as field assignments.
            summary.changes.push_back(change.first);
        }
        // The settings actually used, after the thread limit, engine and flags were applied, not
        // those of the machine.
        summary.settings = render.settings;
        TJson report = RenderReportJson(summary, *design);
        if (!arrivalsNote.is_null()) {
            report["arrivals"] = arrivalsNote;
        }
        if (const std::string failure = WriteReport(command.reportFile, report); !failure.empty()) {
            Say("cannot write the report " + command.reportFile + ": " + failure);
            // A report that cannot be written fails an otherwise good run but does not hide an
            // earlier error.
            return summary.exitCode == kExitOk ? kExitGroupFailed : summary.exitCode;
        }
    }
    return summary.exitCode;
}

namespace {

// Overrides of one design field: what the user typed, kept as text so that the field setter reads and checks it
// like any --set value. The help is the field's, with what the option adds.
struct TFieldOption {
    const char* flag;
    // Must be a field of the design object: Description dereferences the lookup without a test,
    // and the same name goes in front of "=" in the assignment.
    const char* field;
    const char* valueName;
    // Added straight after the field's own help, so it brings its own separator.
    const char* note;
    std::string value;

    std::string Description() const { return FieldHelp(*FindField(ObjectInfo(TObjectKind::Design), field)) + note; }
};

TCommandRun DeclareRender(CLI::App& command, const TProcessSettings& machine) {
    struct TParsed {
        TRenderCommand render;
        std::vector<std::string> assignments;
        std::string engine;
        std::string waveHeader;
        // One row per shortcut option. A new override needs only a row here, as the declaration
        // and the collection of values both run over this list.
        std::vector<TFieldOption> fieldOptions = {
            {"--scale", "scale", "METRES", "; default: the design's", {}},
            {"--seed", "randomSeed", "N", "; 0: a fresh one each run", {}},
            {"--rays",
             "globalRays",
             "N",
             "; every emitter of the rendered groups emits them, also one with a count of its own",
             {}},
            {"--max-time", "maxTime", "SECONDS", "", {}},
            {"--sample-rate", "sampleRate", "HZ", "", {}},
            {"--bit-depth", "bitDepth", "BITS", "", {}},
            {"--direct-level", "directLevel", "LEVEL", "", {}},
            {"--window", "windowSize", "TAPS", "", {}},
        };
    };
    // The options below keep references into this object, so it is shared with the returned
    // closure and must not be copied or moved after they are declared.
    auto parsed = std::make_shared<TParsed>();
    TRenderCommand& render = parsed->render;
    command.footer(
        "\nChanges apply to a copy of the design; the design file is never changed. FIELD is a path in the\n"
        "design's JSON form (see docs/design-json.md), for example maxTime, materials.Window.sustain,\n"
        "emitters.2.rayCount; values outside the editor's ranges are refused before anything is rendered.\n"
        "\nExamples:\n"
        "  kelvara render examples/concert-hall.kvd hall.wav --group Stage --seed 7\n"
        "  kelvara render examples/small-room.kvd room.wav --set materials.Window.sustain=0.8 --report room.json\n");
    command.add_option("DESIGN", render.designFile, "design file (.kvd or its JSON form; - for standard input)")
        ->required();
    command.add_option("OUTPUT", render.outputFile, "impulse file of the default group; group G writes OUTPUT_G.wav")
        ->required();
    // Taken by reference: each option writes into the value of its own element, so the vector must
    // not grow or shrink after this loop.
    for (TFieldOption& option : parsed->fieldOptions) {
        command.add_option(option.flag, option.value, option.Description())->type_name(option.valueName);
    }
    // Exactly one value per use, with all uses collected. Without that limit a vector option could
    // swallow the words after it, such as the output file in "--group Stage hall.wav".
    command
        .add_option("--group", render.groups, "render this group, ticked or not (repeatable; default: the ticked ones)")
        ->type_name("NAME")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command.add_option("--set", parsed->assignments, "change any field of the design (repeatable)")
        ->type_name("FIELD=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // ditherSeed is an optional and stays empty when the option is absent, which RunRender takes
    // to mean that no seed was asked for.
    command
        .add_option("--dither-seed", render.ditherSeed,
                    "seed of the dither noise, 0 to 942438977, for repeatable 8/16/24-bit files")
        ->type_name("N")
        ->check(CLI::Range(0u, KV_MAX_DITHER_SEED).description(""));
    AddEngineOption(command, parsed->engine);
    command.add_option("--threads", render.threadCount, "threads of the engine, 1 to 1024 (default: every core)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024).description(""));
    command.add_option("--report", render.reportFile, "write what happened as JSON")->type_name("FILE.json");
    // Set before the option is declared, so that it holds when --arrivals-limit is not given.
    render.arrivalsLimit = kDefaultArrivalsLimit;
    command.add_option("--arrivals", render.arrivalsFile, "write every arrival of the rendered groups as CSV")
        ->type_name("FILE.csv");
    // The range is in 64-bit integers, as its upper end, 2 to the power 40, does not fit in 32
    // bits.
    command
        .add_option("--arrivals-limit", render.arrivalsLimit,
                    "rows of the arrivals file at most (default " + std::to_string(kDefaultArrivalsLimit) + ")")
        ->type_name("N")
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 40).description(""));
    command.add_flag("--no-overwrite", render.noOverwrite, "refuse to replace existing impulse files");
    parsed->waveHeader = "extensible";
    command
        .add_option("--wav-header", parsed->waveHeader,
                    "extensible (the default: files of more than 2 channels or of float samples say their speaker "
                    "layout) or classic (the 44-byte header of earlier releases for every file)")
        ->type_name("HEADER")
        ->check(CLI::IsMember({"extensible", "classic"}).description(""));
    command.add_flag("--analyze", render.analyze, "print T30 and C80 of each written file");
    command.add_flag("--quiet,-q", render.quiet, "no progress bar and no summary");

    // command is captured by reference to ask which options were given, so the CLI11 app must
    // still exist when the closure runs.
    return [parsed, &command, machine] {
        TRenderCommand& chosen = parsed->render;
        for (const TFieldOption& option : parsed->fieldOptions) {
            // An option that was not given has an empty value and must not become a change, so the
            // count decides and not the text.
            if (command.count(option.flag) > 0) {
                // "--seed 7" gives the pair "--seed 7" and "randomSeed=7": the first for messages
                // and the report, the second for the field setter.
                chosen.changes.emplace_back(std::string(option.flag) + " " + option.value,
                                            std::string(option.field) + "=" + option.value);
            }
        }
        // Added after the shortcut options, so with --scale 0.5 --set scale=0.3 the later change,
        // 0.3, is the one that stays.
        for (const std::string& assignment : parsed->assignments) {
            chosen.changes.emplace_back("--set " + assignment, assignment);
        }
        // Depends on the option itself: setting globalRays through --set leaves emitters with a
        // count of their own as they are.
        chosen.raysForEveryEmitter = command.count("--rays") > 0;
        chosen.classicWaveHeader = parsed->waveHeader == "classic";
        // The option's check has admitted only engine names, so the result is not tested.
        chosen.engine = *EngineNamed(parsed->engine);
        return RunRender(chosen, machine);
    };
}

// Rank 10 is the smallest of the ranks here, which puts render ahead of info in the overview.
const TCommandRegistration kRender({"render",
                                    "Render a design's ticked (or named) groups into impulse files",
                                    10,
                                    true,
                                    {kExitOk, kExitUsage, kExitLoadFailed, kExitGroupFailed, kExitEngineVersion,
                                     kExitInterrupted},
                                    DeclareRender});

}  // namespace

}  // namespace kelvara

/*
 * Loads, describes, checks and converts designs, with one Run function per command and an exit
 * code that tells which stage failed. Export and import first gather every problem of the document
 * and write only when that list is empty, while check prints its list as the result. The Declare
 * functions bind CLI11 options to a shared struct and return a closure that calls the Run
 * function, and the static registrations at the end add them to the command list. LoadDesign also
 * serves the fit and render commands.
 */
#include "design_commands.h"

#include "command_registry.h"
#include "design/design_input.h"
#include "design/design_json.h"
#include "design/design_summary.h"
#include "design/plan_checks.h"
#include "design/text_encoding.h"
#include "jobs/batch.h"
#include "jobs/plan_tracing.h"
#include "jobs/replacing_file.h"
#include "jobs/run_settings.h"

#include "kv/kv.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

namespace kelvara {
namespace {

// Names every problem of a document at `file`, then what was not written because of them.
void ReportProblems(const char* command, const std::string& file, const TProblems& problems,
                    const std::string& notWritten) {
    for (const TProblem& problem : problems) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), ProblemText(problem).c_str());
    }
    // With two problems this ends as "kelvara import: 2 problems; small-room.kvd was not written".
    std::fprintf(stderr, "kelvara %s: %zu problem%s; %s was not written\n", command, problems.size(),
                 problems.size() == 1 ? "" : "s", notWritten.c_str());
}

}  // namespace

// Has already told the user the reason when it returns false, so callers only pick an exit code
// and print nothing more.
bool LoadDesign(const char* command, const std::string& designFile, TDesignRecord& design) {
    // LoadAnyDesign returns the reason as text, and an empty text means that the design was
    // loaded.
    const std::string failure = LoadAnyDesign(designFile, design);
    if (!failure.empty()) {
        std::fprintf(stderr, "kelvara %s: %s\n", command, failure.c_str());
        return false;
    }
    return true;
}

int RunInfo(const std::string& designFile, bool json) {
    auto design = std::make_unique<TDesignRecord>();
    if (!LoadDesign("info", designFile, *design)) {
        return kExitLoadFailed;
    }
    const TDesignSummary summary = SummariseDesign(*design);
    // The JSON text gets its line end here; the plain summary is printed just as SummaryText
    // builds it.
    const std::string text = json ? SummaryJson(summary).dump(2) + "\n" : SummaryText(summary);
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

int RunExport(const std::string& designFile, const std::string& jsonFile) {
    auto design = std::make_unique<TDesignRecord>();
    if (!LoadDesign("export", designFile, *design)) {
        return kExitLoadFailed;
    }
    // What export writes always imports back: a design holding a value that import refuses is named and not written.
    TProblems problems;
    // The text may be used only while problems stays empty, so the list is tested before anything
    // is written.
    const std::string text = ExportImportableDesignJson(*design, problems);
    if (!problems.empty()) {
        ReportProblems("export", designFile, problems, jsonFile);
        // The file was readable but holds a refused value, so scripts get the status of a bad
        // value and not that of a failed load.
        return kExitUsage;
    }
    if (const std::string failure = WriteTextOutput(jsonFile, text); !failure.empty()) {
        std::fprintf(stderr, "kelvara export: cannot write %s: %s\n", jsonFile.c_str(), failure.c_str());
        return kExitGroupFailed;
    }
    return kExitOk;
}

int RunImport(const std::string& jsonFile, const std::string& designFile) {
    std::string text;
    if (!ReadDesignInput(jsonFile, text)) {
        // The reason comes from errno, so no other call may come between the failed read and this
        // message.
        std::fprintf(stderr, "kelvara import: cannot read %s: %s\n", jsonFile.c_str(), std::strerror(errno));
        return kExitLoadFailed;
    }
    // Tested before parsing, so an oversized input never reaches the JSON reader; a text of
    // exactly the limit still passes. The shift by 20 turns bytes into MB: 1048576 bytes print as
    // 1.
    if (text.size() > kMaxDesignInputBytes) {
        std::fprintf(stderr, "kelvara import: %s is larger than %zu MB: not a design\n", jsonFile.c_str(),
                     kMaxDesignInputBytes >> 20);
        return kExitLoadFailed;
    }
    auto design = std::make_unique<TDesignRecord>();
    // The record may be only partly filled when problems come back, so it is saved only if there
    // are none.
    const TProblems problems = ImportDesignJson(text, *design);
    if (!problems.empty()) {
        ReportProblems("import", jsonFile, problems, designFile);
        return kExitUsage;
    }
    // Zeroed first, so that failed reads as false unless the save sets it: the outcome comes back
    // through this record.
    TErrorRecord error{};
    KV_saveSetup(designFile.c_str(), design.get(), &error);
    if (error.failed) {
        // The message is a fixed array that may be full to its last byte without a terminating
        // zero. The measured length, passed as the precision, keeps the print inside it.
        std::fprintf(stderr, "kelvara import: %.*s\n", static_cast<int>(strnlen(error.message, sizeof error.message)),
                     error.message);
        return kExitGroupFailed;
    }
    return kExitOk;
}

int RunCheck(const std::string& designFile, bool json, bool trace, const TProcessSettings& settings) {
    namespace ka = kv::analysis;
    auto design = std::make_unique<TDesignRecord>();
    if (!LoadDesign("check", designFile, *design)) {
        return kExitLoadFailed;
    }
    // The checks that need no rays run first and the traced ones are appended, so both output
    // forms list them in that order.
    std::vector<ka::TPlanProblem> problems = ka::CheckPlan(*design);
    std::optional<ka::TTracedPlan> traced;
    if (trace) {
        std::string failure;
        // An empty traced means that tracing failed and failure says why. The command then ends
        // without printing the problems already found, so a report is never a mix of complete and
        // missing checks.
        traced = TracePlan(*design, settings, failure);
        if (!traced) {
            std::fprintf(stderr, "kelvara check: tracing failed: %s\n", failure.c_str());
            return kExitGroupFailed;
        }
        const std::vector<ka::TPlanProblem> found = ka::CheckTracedPlan(*design, *traced);
        problems.insert(problems.end(), found.begin(), found.end());
    }
    if (json) {
        // Indexed by the numeric value of the object's kind, so the order must follow that
        // enumeration, and a new kind needs its name here.
        static constexpr const char* kKindNames[] = {"wall", "emitter", "group", "material", "channel"};
        TJson list = TJson::array();
        for (const ka::TPlanProblem& problem : problems) {
            TJson objects = TJson::array();
            for (const ka::TPlanObject& object : problem.objects) {
                objects.push_back({{"kind", kKindNames[static_cast<int>(object.kind)]}, {"slot", object.slot}});
            }
            // Messages are held in Latin-1, while JSON text has to be UTF-8, hence the conversion.
            list.push_back({{"check", ka::CheckName(problem.check)},
                            {"message", Latin1ToUtf8(problem.message)},
                            {"objects", objects}});
        }
        TJson report = {{"design", designFile}, {"problems", list}};
        // The key exists only when rays were traced, so a script can tell a --no-trace report from
        // one whose tracing found nothing.
        if (traced) {
            report["traced"] = {{"rays", traced->raysTraced}, {"escaped", traced->raysEscaped}};
        }
        std::printf("%s\n", report.dump(2).c_str());
    } else {
        for (const ka::TPlanProblem& problem : problems) {
            std::printf("%s: %s\n", ka::CheckName(problem.check), Latin1ToUtf8(problem.message).c_str());
        }
        if (problems.empty()) {
            // Without tracing, the line says so, because escaping rays and unreached walls were
            // then not looked for.
            std::printf("No problems found%s.\n", trace ? "" : " (without tracing)");
        }
    }
    // The status is the same for both output forms: a JSON report with an empty list also ends
    // with kExitOk.
    return problems.empty() ? kExitOk : kExitProblemsFound;
}

namespace {

// What the design commands parse: a design, maybe a second file, and their flags.
struct TDesignArguments {
    std::string designFile;
    // The JSON document: what export writes and what import reads.
    std::string otherFile;
    bool json = false;
};

void AddDesignArgument(CLI::App& command, TDesignArguments& arguments) {
    command.add_option("DESIGN", arguments.designFile, "design file (.kvd or its JSON form; - for standard input)")
        ->required();
}

TCommandRun DeclareInfo(CLI::App& command, const TProcessSettings&) {
    // Held by the options during parsing and by the closure afterwards, so the struct must live
    // beyond this function; the same holds in the other Declare functions.
    auto parsed = std::make_shared<TDesignArguments>();
    command.footer("\nExample:\n  kelvara info examples/concert-hall.kvd --json\n");
    AddDesignArgument(command, *parsed);
    command.add_flag("--json", parsed->json, "print JSON for scripts");
    return [parsed] { return RunInfo(parsed->designFile, parsed->json); };
}

TCommandRun DeclareCheck(CLI::App& command, const TProcessSettings& machine) {
    // Extends the common arguments, so AddDesignArgument can fill its part, with the options that
    // only check has.
    struct TParsed : TDesignArguments {
        bool noTrace = false;
        std::string engine;
    };
    auto parsed = std::make_shared<TParsed>();
    command.footer(
        "\nChecks walls (zero length, overlapping, crossing), emitters (outside every closed room, facing a wall),\n"
        "ticked groups without emitters, silent channels, materials that keep rays above the gate past the end,\n"
        "and, by tracing the ticked groups, rays that escape and recepting walls no ray reaches.\n"
        "Exit status 1 when a problem is found.\n"
        "\nExample:\n  kelvara check examples/concert-hall.kvd --json\n");
    AddDesignArgument(command, *parsed);
    command.add_flag("--json", parsed->json, "print JSON for scripts");
    command.add_flag("--no-trace", parsed->noTrace, "only the checks that need no rays");
    AddEngineOption(command, parsed->engine);
    // The settings are captured by value, since the reference passed in need not be valid any more
    // when the closure runs.
    return [parsed, machine] {
        // A second copy, because what a lambda captures by value is const inside it and the engine
        // has to be changed.
        TProcessSettings traced = machine;
        // The result can be dereferenced untested: the option's check admits only engine names,
        // and the default is one of them.
        traced.engine = *EngineNamed(parsed->engine);
        return RunCheck(parsed->designFile, parsed->json, !parsed->noTrace, traced);
    };
}

TCommandRun DeclareExport(CLI::App& command, const TProcessSettings&) {
    auto parsed = std::make_shared<TDesignArguments>();
    command.footer(
        "\nWhat export writes imports back: a design holding a value that import refuses (one the editor\n"
        "does not offer) is named and nothing is written (exit status 2).\n"
        "\nExample:\n  kelvara export examples/small-room.kvd small-room.json\n");
    AddDesignArgument(command, *parsed);
    command.add_option("JSON", parsed->otherFile, "document to write; - for standard output")->required();
    return [parsed] { return RunExport(parsed->designFile, parsed->otherFile); };
}

TCommandRun DeclareImport(CLI::App& command, const TProcessSettings&) {
    auto parsed = std::make_shared<TDesignArguments>();
    command.footer(
        "\nEvery problem is named with its JSON path; with any, no file is written (exit status 2).\n"
        "\nExample:\n  kelvara import small-room.json small-room.kvd\n");
    // CLI11 fills positional arguments in the order they are declared, so the JSON document comes
    // first here and second in export.
    command.add_option("JSON", parsed->otherFile, "document to read; - for standard input")->required();
    command.add_option("DESIGN", parsed->designFile, "design file (.kvd) to write")->required();
    return [parsed] { return RunImport(parsed->otherFile, parsed->designFile); };
}

// What reading or writing a design can end with (4: the output could not be written).
const std::vector<int> kDesignStatuses = {kExitOk, kExitUsage, kExitLoadFailed, kExitGroupFailed, kExitEngineVersion};

// Must stay below kDesignStatuses: statics of one file are initialised in the order they are
// written, and the registration copies that vector at once.
const TCommandRegistration kInfo({"info", "Show what a design holds", 20, true, kDesignStatuses, DeclareInfo});
// Has a status list of its own, as it is the one command here that can end with
// kExitProblemsFound.
const TCommandRegistration kCheck({"check",
                                   "List the problems of a design's plan",
                                   30,
                                   true,
                                   {kExitOk, kExitProblemsFound, kExitUsage, kExitLoadFailed, kExitGroupFailed,
                                    kExitEngineVersion},
                                   DeclareCheck});
const TCommandRegistration kExport({"export", "Write a design as a JSON document (docs/design-json.md)", 40, true,
                                    kDesignStatuses, DeclareExport});
const TCommandRegistration kImport({"import", "Check a JSON document and write it as a design file", 50, true,
                                    kDesignStatuses, DeclareImport});

}  // namespace

}  // namespace kelvara

#include "design_commands.h"

#include "design/design_json.h"
#include "design/design_summary.h"
#include "design/plan_checks.h"
#include "design/text_encoding.h"
#include "jobs/batch.h"
#include "jobs/plan_tracing.h"
#include "jobs/replacing_file.h"

#include "kv/kv.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

namespace kelvara {
namespace {

constexpr size_t kMaxDocumentBytes = size_t{64} << 20;  // a design's text is some tens of kilobytes

// Reads at most one block more than kMaxDocumentBytes, so that an endless input (/dev/zero) is cut short; the
// caller refuses a text that long.
bool ReadText(const std::string& fileName, std::string& text) {
    std::ifstream file;
    if (fileName != "-") {
        file.open(fileName, std::ios::binary);
        if (!file) {
            return false;
        }
    }
    std::istream& in = fileName == "-" ? std::cin : file;
    text.clear();
    char block[65536];
    while (text.size() <= kMaxDocumentBytes && in.read(block, sizeof block).gcount() > 0) {
        text.append(block, static_cast<size_t>(in.gcount()));
    }
    return !in.bad();
}

// Standard output for "-", else the file, replaced only once complete.
std::string WriteText(const std::string& fileName, const std::string& text) {
    if (fileName == "-") {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0
                   ? std::string()
                   : std::string(std::strerror(errno));
    }
    return WriteReplacing(fileName, TextWriter(text));
}

// Names every problem of a document at `file`, then what was not written because of them.
void ReportProblems(const char* command, const std::string& file, const TProblems& problems,
                    const std::string& notWritten) {
    for (const TProblem& problem : problems) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), ProblemText(problem).c_str());
    }
    std::fprintf(stderr, "kelvara %s: %zu problem%s; %s was not written\n", command, problems.size(),
                 problems.size() == 1 ? "" : "s", notWritten.c_str());
}

}  // namespace

bool LoadDesign(const char* command, const std::string& designFile, TDesignRecord& design) {
    TErrorRecord error{};
    KV_loadSetup(designFile.c_str(), &design, &error);
    if (error.failed) {
        std::fprintf(stderr, "kelvara %s: %.*s\n", command,
                     static_cast<int>(strnlen(error.message, sizeof error.message)), error.message);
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
    const std::string text = json ? SummaryJson(summary).dump(2) + "\n" : SummaryText(summary);
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

int RunExport(const std::string& designFile, const std::string& jsonFile) {
    auto design = std::make_unique<TDesignRecord>();
    if (!LoadDesign("export", designFile, *design)) {
        return kExitLoadFailed;
    }
    // What export writes always imports back: a design holding a value that import refuses (one the engine
    // renders but the editor does not offer, such as a window of 55 taps) is named and not written.
    const std::string text = ExportDesignJson(*design);
    auto imported = std::make_unique<TDesignRecord>();
    const TProblems problems = ImportDesignJson(text, *imported);
    if (!problems.empty()) {
        ReportProblems("export", designFile, problems, jsonFile);
        return kExitUsage;
    }
    if (const std::string failure = WriteText(jsonFile, text); !failure.empty()) {
        std::fprintf(stderr, "kelvara export: cannot write %s: %s\n", jsonFile.c_str(), failure.c_str());
        return kExitGroupFailed;
    }
    return kExitOk;
}

int RunImport(const std::string& jsonFile, const std::string& designFile) {
    std::string text;
    if (!ReadText(jsonFile, text)) {
        std::fprintf(stderr, "kelvara import: cannot read %s: %s\n", jsonFile.c_str(), std::strerror(errno));
        return kExitLoadFailed;
    }
    if (text.size() > kMaxDocumentBytes) {
        std::fprintf(stderr, "kelvara import: %s is larger than %zu MB: not a design\n", jsonFile.c_str(),
                     kMaxDocumentBytes >> 20);
        return kExitLoadFailed;
    }
    auto design = std::make_unique<TDesignRecord>();
    const TProblems problems = ImportDesignJson(text, *design);
    if (!problems.empty()) {
        ReportProblems("import", jsonFile, problems, designFile);
        return kExitUsage;
    }
    TErrorRecord error{};
    KV_saveSetup(designFile.c_str(), design.get(), &error);
    if (error.failed) {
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
    std::vector<ka::TPlanProblem> problems = ka::CheckPlan(*design);
    std::optional<ka::TTracedPlan> traced;
    if (trace) {
        std::string failure;
        traced = TracePlan(*design, settings, failure);
        if (!traced) {
            std::fprintf(stderr, "kelvara check: tracing failed: %s\n", failure.c_str());
            return kExitGroupFailed;
        }
        const std::vector<ka::TPlanProblem> found = ka::CheckTracedPlan(*design, *traced);
        problems.insert(problems.end(), found.begin(), found.end());
    }
    if (json) {
        static constexpr const char* kKindNames[] = {"wall", "emitter", "group", "material", "channel"};
        TJson list = TJson::array();
        for (const ka::TPlanProblem& problem : problems) {
            TJson objects = TJson::array();
            for (const ka::TPlanObject& object : problem.objects) {
                objects.push_back({{"kind", kKindNames[static_cast<int>(object.kind)]}, {"slot", object.slot}});
            }
            list.push_back({{"check", ka::CheckName(problem.check)},
                            {"message", Latin1ToUtf8(problem.message)},
                            {"objects", objects}});
        }
        TJson report = {{"design", designFile}, {"problems", list}};
        if (traced) {
            report["traced"] = {{"rays", traced->raysTraced}, {"escaped", traced->raysEscaped}};
        }
        std::printf("%s\n", report.dump(2).c_str());
    } else {
        for (const ka::TPlanProblem& problem : problems) {
            std::printf("%s: %s\n", ka::CheckName(problem.check), Latin1ToUtf8(problem.message).c_str());
        }
        if (problems.empty()) {
            std::printf("No problems found%s.\n", trace ? "" : " (without tracing)");
        }
    }
    return problems.empty() ? kExitOk : kExitProblemsFound;
}

}  // namespace kelvara

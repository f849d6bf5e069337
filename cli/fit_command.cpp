// `kelvara fit DESIGN MEASURED.wav OUT.kvd`: the design with the absorption of its materials fitted so that its
// rendered T30 per octave band matches a measured impulse's.
#include "acoustics/impulse_signal.h"
#include "acoustics/room_analysis.h"
#include "command_registry.h"
#include "design_commands.h"
#include "jobs/batch.h"
#include "jobs/material_fit.h"
#include "jobs/run_settings.h"

#include "kv/design_record.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <sstream>

namespace kelvara {
namespace {

namespace ka = kv::analysis;

struct TFitCommand {
    std::string designFile;
    std::string measuredFile;
    std::string outputFile;
    std::string materials;  // comma-separated names; empty: every material on a wall
    std::string engine;
};

// The slots of the named materials, or without names FittableMaterials; a name no material has is reported and
// gives nothing.
std::optional<std::vector<int>> MaterialSlots(const TDesignRecord& design, const std::string& names) {
    // Without names the choice is left to FittableMaterials, whose list may be empty; RunFit
    // handles that case.
    if (names.empty()) {
        return FittableMaterials(design);
    }
    std::vector<int> slots;
    std::stringstream list(names);
    std::string name;
    // "Window,Door" gives two names. Spaces around a comma are kept as part of the name, so they
    // must match as well.
    while (std::getline(list, name, ',')) {
        int found = -1;
        // The search does not stop at a match, so of several used slots with one name the last is
        // taken. Unused slots are skipped, whatever name they still hold.
        for (int slot = 0; slot < KV_MAX_MATERIALS; ++slot) {
            if (design.materials[slot].used != 0 && kv::TextField(design.materials[slot].name) == name) {
                found = slot;
            }
        }
        if (found < 0) {
            std::fprintf(stderr, "kelvara fit: --materials: the design has no material named \"%s\"\n", name.c_str());
            // Nothing, as opposed to an empty list, tells RunFit that the reason has already been
            // printed.
            return std::nullopt;
        }
        slots.push_back(found);
    }
    return slots;
}

int RunFit(const TFitCommand& command, const TProcessSettings& machine) {
    auto design = std::make_unique<TDesignRecord>();
    if (!LoadDesign("fit", command.designFile, *design)) {
        return kExitLoadFailed;
    }
    const std::optional<std::vector<int>> materials = MaterialSlots(*design, command.materials);
    if (!materials) {
        return kExitUsage;
    }
    // Can happen only without --materials: a list of names either gives at least one slot or has
    // failed above.
    if (materials->empty()) {
        std::fputs("kelvara fit: no wall of the design has a material to fit\n", stderr);
        return kExitUsage;
    }
    TOctaveT30 measured;
    try {
        // Read and analysed before any rendering, so a bad measurement costs no render time. Its
        // errors have a try block of their own because the same exception type means an unreadable
        // input here and a failed fit below.
        measured = OctaveT30Of(ka::AnalyzeImpulse(ka::ReadSignalFile(command.measuredFile)));
    } catch (const ka::EAnalysisError& error) {
        std::fprintf(stderr, "kelvara fit: %s\n", error.what());
        return kExitLoadFailed;
    }
    TProcessSettings settings = machine;
    // The parser has admitted only known engine names, so the result is not tested.
    settings.engine = *EngineNamed(command.engine);
    try {
        // FitAndSave returns the text to print. If it throws, nothing has gone to standard output,
        // as the call is finished before fputs starts.
        std::fputs(FitAndSave(*design, *materials, measured, settings, command.outputFile).c_str(), stdout);
    } catch (const ka::EAnalysisError& error) {
        std::fprintf(stderr, "kelvara fit: %s\n", error.what());
        return kExitGroupFailed;
    }
    return kExitOk;
}

TCommandRun DeclareFit(CLI::App& command, const TProcessSettings& machine) {
    // Kept alive by the returned closure; the options write into it after this function has ended.
    auto parsed = std::make_shared<TFitCommand>();
    command.footer(
        "\nEach step renders the design's first ticked group and moves the chosen materials' absorption per octave\n"
        "band towards the measured T30, until every band is within 5 % (at most 8 renders).\n"
        "Bands that cannot get there are named with the reason. Scattering is kept.\n\n"
        "Example:\n  kelvara fit examples/small-room.kvd room.wav fitted.kvd --materials Window\n");
    // The three files are told apart by position alone, in the order of these declarations.
    command.add_option("DESIGN", parsed->designFile, "design file (.kvd)")->required();
    command.add_option("MEASURED", parsed->measuredFile, "measured impulse (WAV)")->required();
    command.add_option("OUTPUT", parsed->outputFile, "fitted design file to write (.kvd)")->required();
    command
        .add_option("--materials", parsed->materials,
                    "names of the materials to fit, separated by commas (default: every material on a wall)")
        ->type_name("NAMES");
    AddEngineOption(command, parsed->engine);
    return [parsed, machine] { return RunFit(*parsed, machine); };
}

// Rank 65 lists it after import (50) and before dataset (80).
const TCommandRegistration kFit({"fit",
                                 "Fit the absorption of a design's materials to a measured impulse's T30 per octave",
                                 65,
                                 true,
                                 {kExitOk, kExitUsage, kExitLoadFailed, kExitGroupFailed, kExitEngineVersion},
                                 DeclareFit});

}  // namespace
}  // namespace kelvara

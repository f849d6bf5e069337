#include "analysis_commands.h"

#include "acoustics/analysis_compare.h"
#include "acoustics/analysis_report.h"
#include "acoustics/audition.h"
#include "acoustics/impulse_signal.h"
#include "acoustics/room_analysis.h"
#include "acoustics/room_estimate.h"
#include "command_registry.h"
#include "design/number_reader.h"
#include "jobs/batch.h"
#include "jobs/editor_program.h"
#include "jobs/replacing_file.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>

namespace kelvara {
namespace {

namespace ka = kv::analysis;

std::string Figure(double value, const char* format) {
    if (std::isnan(value)) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The analysis of the impulse in `fileName` as far as it is read, saying on standard error where it was cut, with
// the window advice of the window the file states (as the accurate engine's renders do).
ka::TImpulseAnalysis AnalyzeFile(const std::string& fileName) {
    ka::TSignalReader reader(fileName);
    const size_t frameLimit = ka::kMaxAnalysedSamples / static_cast<size_t>(reader.ChannelCount());
    if (reader.FrameCount() > frameLimit) {
        std::fprintf(stderr,
                     "Warning: %s lasts %.1f s; the first %.1f s are analysed, long after any room's "
                     "decay has ended\n",
                     fileName.c_str(), static_cast<double>(reader.FrameCount()) / reader.SampleRateHz(),
                     static_cast<double>(frameLimit) / reader.SampleRateHz());
    }
    return ka::AnalyzeImpulseFile(reader, frameLimit);
}

}  // namespace

int RunAnalyze(const TAnalyzeCommand& command) {
    const std::string& plot = command.plotFile;
    const auto endsWith = [&plot](const char* ending) {
        return plot.size() >= 4 && plot.compare(plot.size() - 4, 4, ending) == 0;
    };
    if (!plot.empty() && !endsWith(".svg") && !endsWith(".png") && !endsWith(".pdf")) {
        std::fprintf(stderr, "kelvara analyze: --plot %s: the picture's name must end in .png, .svg or .pdf\n",
                     plot.c_str());
        return kExitUsage;
    }
    if (!plot.empty() && EditorProgram().empty()) {
        std::fputs(
            "kelvara analyze: --plot: the pictures are drawn by kelvara-editor, which is not installed beside "
            "kelvara\n",
            stderr);
        return kExitUsage;
    }
    const bool comparing = command.impulseFiles.size() == 2;
    if (comparing && (!plot.empty() || command.channel > 0)) {
        std::fputs("kelvara analyze: two impulses are compared channel by channel, without --plot or --channel\n",
                   stderr);
        return kExitUsage;
    }
    std::vector<ka::TImpulseAnalysis> analyses;
    try {
        for (const std::string& file : command.impulseFiles) {
            analyses.push_back(AnalyzeFile(file));
        }
    } catch (const ka::EAnalysisError& error) {
        std::fprintf(stderr, "kelvara analyze: %s\n", error.what());
        return kExitLoadFailed;
    }
    if (comparing) {
        const std::string& a = command.impulseFiles[0];
        const std::string& b = command.impulseFiles[1];
        if (command.json) {
            std::printf("%s\n", ka::ComparisonJson(analyses[0], analyses[1], a, b).dump(2).c_str());
        } else {
            std::fputs(ka::FormatComparison(analyses[0], analyses[1], a, b).c_str(), stdout);
        }
        return kExitOk;
    }
    const ka::TImpulseAnalysis& analysis = analyses.front();
    const std::string& impulseFile = command.impulseFiles.front();
    const int channelCount = static_cast<int>(analysis.channels.size());
    if (command.channel > channelCount) {
        std::fprintf(stderr, "kelvara analyze: --channel %d: %s has %d channel%s\n", command.channel,
                     impulseFile.c_str(), channelCount, channelCount == 1 ? "" : "s");
        return kExitUsage;
    }
    const int channel = command.channel > 0 ? command.channel - 1 : ka::kAllChannels;
    if (command.json) {
        std::printf("%s\n", ka::ToJson(analysis, false, channel).dump(2).c_str());
    } else {
        std::fputs(ka::FormatTable(analysis, channel).c_str(), stdout);
        std::fputs(ka::FormatAdvice(analysis, channel).c_str(), stderr);
    }
    if (plot.empty()) {
        return kExitOk;
    }
    std::fflush(stdout);
    return RunEditorProgram({kDecayPlotMode, impulseFile, plot, std::to_string(command.channel)});
}

int RunConvolve(const TConvolveCommand& command) {
    // The file's sizes are written once it is complete, which a pipe or a device cannot take.
    if (WritesInPlace(command.outputFile)) {
        std::fprintf(stderr, "kelvara convolve: %s is not a regular file; the result can only be written to one\n",
                     command.outputFile.c_str());
        return kExitUsage;
    }
    // An input that cannot be read is exit status 3, as for every command; a failure after that, 4.
    ka::TSignal impulse;
    try {
        impulse = ka::ReadSignalFile(command.impulseFile);
    } catch (const ka::EAnalysisError& error) {
        std::fprintf(stderr, "kelvara convolve: %s\n", error.what());
        return kExitLoadFailed;
    }
    ka::TMixSettings mix;
    mix.wetDb = command.wetDb;
    if (command.dryDb) {
        mix.dryDb = *command.dryDb;
    }
    mix.peakDb = command.normalizeDb;
    // The dry file is streamed, so what is wrong with it may come up only once writing has begun.
    bool dryUnreadable = false;
    const std::string failure = WriteReplacing(command.outputFile, [&](const std::string& path) {
        try {
            ka::ConvolveFile(command.dryFile, impulse, mix, path);
            return std::string();
        } catch (const ka::ESignalUnreadable& error) {
            dryUnreadable = true;
            return std::string(error.what());
        } catch (const ka::EAnalysisError& error) {
            return std::string(error.what());
        }
    });
    if (!failure.empty()) {
        std::fprintf(stderr, "kelvara convolve: %s\n", failure.c_str());
        return dryUnreadable ? kExitLoadFailed : kExitGroupFailed;
    }
    return kExitOk;
}

std::string ImpulseFigures(const std::string& impulseFile) {
    ka::TImpulseAnalysis analysis;
    try {
        analysis = AnalyzeFile(impulseFile);
    } catch (const ka::EAnalysisError& error) {
        return impulseFile + ": not analysed: " + error.what() + "\n";
    }
    std::string text;
    for (const ka::TChannelAnalysis& c : analysis.channels) {
        text += impulseFile + " ch" + std::to_string(c.channel + 1) + ": T30 " +
                Figure(c.broadband.t30.Shown(), "%.2f") + " s broadband, " + Figure(ka::MidFrequencyT30(c), "%.2f") +
                " s at 500 Hz-1 kHz; C80 " + Figure(c.broadband.c80Db, "%+.1f") + " dB broadband, " +
                Figure(ka::MidFrequencyC80(c), "%+.1f") + " dB at 500 Hz-1 kHz\n";
    }
    return text;
}

namespace {

TCommandRun DeclareAnalyze(CLI::App& command, const TProcessSettings&) {
    auto parsed = std::make_shared<TAnalyzeCommand>();
    command.footer(
        "\nExamples:\n  kelvara analyze hall_Stage.wav\n  kelvara analyze hall_Stage.wav --json --channel 1\n"
        "  kelvara analyze hall_Stage.wav --plot decay.svg\n  kelvara analyze hall_Stage.wav room.wav\n"
        "\nWith two files, each band's values of both and their difference in just noticeable differences (5 % of\n"
        "the first for EDT, T20 and T30, 1 dB for C50 and C80, 0.05 for D50, 10 ms for Ts). A value that fails the\n"
        "ISO 3382 criteria is marked or shown as \"-\", with the reason under the table.\n"
        "\nFiles of the accurate engine state the window they were rendered with, so they get the window advice\n"
        "render --analyze gave; classic renders and measurements state none and get no window advice.\n");
    command.add_option("IMPULSE", parsed->impulseFiles, "WAV file of 1 to 8 channels; a second one to compare with")
        ->required()
        ->expected(1, 2);
    command.add_flag("--json", parsed->json, "print JSON for scripts");
    command.add_option("--plot", parsed->plotFile, "draw the decay curves (.png, .svg or .pdf)")->type_name("FILE");
    command.add_option("--channel", parsed->channel, "only this channel, 1 to 8")
        ->type_name("N")
        ->check(CLI::Range(1, 8).description(""));
    return [parsed] { return RunAnalyze(*parsed); };
}

TCommandRun DeclareConvolve(CLI::App& command, const TProcessSettings&) {
    auto parsed = std::make_shared<TConvolveCommand>();
    command.footer(
        "\nA mono dry signal is spread to every channel of the impulse. The result is a 32-bit float file; the\n"
        "levels are gains on the inputs as they are (0 dB: unchanged), and a float file keeps a peak above full\n"
        "scale. --normalize scales the whole result to a peak instead.\n"
        "\nExamples:\n  kelvara convolve voice.wav hall_Stage.wav voice-in-hall.wav --wet -12 --dry -3\n"
        "  kelvara convolve voice.wav hall_Stage.wav voice-in-hall.wav --normalize\n");
    command.add_option("DRY", parsed->dryFile, "dry recording (WAV)")->required();
    command.add_option("IMPULSE", parsed->impulseFile, "impulse file (WAV)")->required();
    command.add_option("OUTPUT", parsed->outputFile, "file to write")->required();
    // Levels are finite numbers: "nan" and "inf" read as numbers but would fill the file with garbage.
    const CLI::Validator finite(
        [](std::string& text) {
            const std::optional<long double> value = ReadNumber(text);
            return value && std::isfinite(*value) ? std::string() : text + " is not a finite number of dB";
        },
        "");
    command.add_option("--wet", parsed->wetDb, "gain of the reverberated signal (default 0)")
        ->type_name("DB")
        ->check(finite);
    command.add_option("--dry", parsed->dryDb, "mix in the dry signal with this gain (default: none)")
        ->type_name("DB")
        ->check(finite);
    command
        .add_option("--normalize", parsed->normalizeDb, "scale the result to peak at DB (default -1 dBFS) after mixing")
        ->type_name("[DB]")
        ->expected(0, 1)
        ->default_str("-1")
        ->check(finite);
    return [parsed] { return RunConvolve(*parsed); };
}

const TCommandRegistration kAnalyze(
    {"analyze",
     "Room-acoustic parameters of an impulse file (EDT, T20, T30, C50, C80, D50, Ts per octave)",
     60,
     false,
     {kExitOk, kExitUsage, kExitLoadFailed, kExitGroupFailed},
     DeclareAnalyze});
const TCommandRegistration kConvolve({"convolve",
                                      "Hear a dry recording through an impulse",
                                      70,
                                      false,
                                      {kExitOk, kExitUsage, kExitLoadFailed, kExitGroupFailed},
                                      DeclareConvolve});

}  // namespace

}  // namespace kelvara

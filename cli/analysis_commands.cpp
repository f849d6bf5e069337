#include "analysis_commands.h"

#include "acoustics/analysis_report.h"
#include "acoustics/audition.h"
#include "acoustics/impulse_signal.h"
#include "acoustics/room_analysis.h"
#include "jobs/batch.h"
#include "jobs/editor_program.h"
#include "jobs/replacing_file.h"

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

// The impulse in `fileName` as far as an analysis reads it, saying on standard error where it was cut.
ka::TSignal ReadForAnalysis(const std::string& fileName) {
    ka::TSignalReader reader(fileName);
    const size_t frameLimit = ka::kMaxAnalysedSamples / static_cast<size_t>(reader.ChannelCount());
    if (reader.FrameCount() > frameLimit) {
        std::fprintf(stderr,
                     "Warning: %s lasts %.1f s; the first %.1f s are analysed, long after any room's "
                     "decay has ended\n",
                     fileName.c_str(), static_cast<double>(reader.FrameCount()) / reader.SampleRateHz(),
                     static_cast<double>(frameLimit) / reader.SampleRateHz());
    }
    return ka::ReadSignal(reader, frameLimit);
}

}  // namespace

int RunAnalyze(const TAnalyzeCommand& command) {
    const std::string& plot = command.plotFile;
    const bool svg = plot.size() >= 4 && plot.compare(plot.size() - 4, 4, ".svg") == 0;
    const bool png = plot.size() >= 4 && plot.compare(plot.size() - 4, 4, ".png") == 0;
    if (!plot.empty() && !svg && !png) {
        std::fprintf(stderr, "kelvara analyze: --plot %s: the picture's name must end in .png or .svg\n", plot.c_str());
        return kExitUsage;
    }
    if (!plot.empty() && EditorProgram().empty()) {
        std::fputs(
            "kelvara analyze: --plot: the pictures are drawn by kelvara-editor, which is not installed beside "
            "kelvara\n",
            stderr);
        return kExitUsage;
    }
    ka::TImpulseAnalysis analysis;
    try {
        analysis = ka::AnalyzeImpulse(ReadForAnalysis(command.impulseFile));
    } catch (const ka::EAnalysisError& error) {
        std::fprintf(stderr, "kelvara analyze: %s\n", error.what());
        return kExitLoadFailed;
    }
    const int channelCount = static_cast<int>(analysis.channels.size());
    if (command.channel > channelCount) {
        std::fprintf(stderr, "kelvara analyze: --channel %d: %s has %d channel%s\n", command.channel,
                     command.impulseFile.c_str(), channelCount, channelCount == 1 ? "" : "s");
        return kExitUsage;
    }
    const int channel = command.channel > 0 ? command.channel - 1 : ka::kAllChannels;
    if (command.json) {
        std::printf("%s\n", ka::ToJson(analysis, false, channel).dump(2).c_str());
    } else {
        std::fputs(ka::FormatTable(analysis, channel).c_str(), stdout);
    }
    if (plot.empty()) {
        return kExitOk;
    }
    std::fflush(stdout);
    return RunEditorProgram({kDecayPlotMode, command.impulseFile, plot, std::to_string(command.channel)});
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
        analysis = ka::AnalyzeImpulse(ReadForAnalysis(impulseFile));
    } catch (const ka::EAnalysisError& error) {
        return impulseFile + ": not analysed: " + error.what() + "\n";
    }
    std::string text;
    for (const ka::TChannelAnalysis& c : analysis.channels) {
        text += impulseFile + " ch" + std::to_string(c.channel + 1) + ": T30 " +
                Figure(c.broadband.t30.seconds, "%.2f") + " s broadband, " + Figure(ka::MidFrequencyT30(c), "%.2f") +
                " s at 500 Hz-1 kHz; C80 " + Figure(c.broadband.c80Db, "%+.1f") + " dB broadband, " +
                Figure(ka::MidFrequencyC80(c), "%+.1f") + " dB at 500 Hz-1 kHz\n";
    }
    return text;
}

}  // namespace kelvara

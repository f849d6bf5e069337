// `kelvara analyze` and `kelvara convolve`: the room-acoustic parameters of an impulse file as a table, JSON
// or a picture, and a dry recording heard through an impulse.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvara {

struct TAnalyzeCommand {
    std::vector<std::string> impulseFiles;  // one, or two to compare
    bool json = false;
    std::string plotFile;  // .png or .svg; empty: none
    int channel = 0;       // 1-based; 0: every channel
};

int RunAnalyze(const TAnalyzeCommand& command);

struct TConvolveCommand {
    std::string dryFile;
    std::string impulseFile;
    std::string outputFile;
    double wetDb = 0.0;
    std::optional<double> dryDb;        // none: the dry signal is left out
    std::optional<double> normalizeDb;  // scale the result to this peak (dBFS); none: the levels as given
};

int RunConvolve(const TConvolveCommand& command);

// One line per channel of a rendered file: broadband and mid-frequency (500 Hz/1 kHz) T30 and C80. A file that
// cannot be analysed gives a line saying why.
std::string ImpulseFigures(const std::string& impulseFile);

}  // namespace kelvara

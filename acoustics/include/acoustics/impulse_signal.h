// Multichannel sample data for analysis and audition, and its WAV files (read and written with libsndfile).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::analysis {

// Every failure of the analysis library: a file that cannot be read or written, or input it cannot use.
class EAnalysisError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kMaxImpulseChannels = 8;
inline constexpr int kMaxSampleRateHz = 768000;

struct TSignal {
    double sampleRateHz = 0.0;
    std::vector<std::vector<double>> channels;  // deinterleaved, equal lengths, full scale +-1.0

    size_t FrameCount() const { return channels.empty() ? 0 : channels.front().size(); }
    int ChannelCount() const { return static_cast<int>(channels.size()); }
    double DurationSeconds() const { return sampleRateHz > 0 ? static_cast<double>(FrameCount()) / sampleRateHz : 0; }
};

// Reads any WAV (or other format libsndfile knows) of 1 to `maxChannels` channels, PCM or float, at 1 Hz to
// 768 kHz, as doubles. Fails with EAnalysisError naming the file and the reason, also for a sample that is not
// a finite number (naming it, 1-based, and its channel).
TSignal ReadSignalFile(const std::string& fileName, int maxChannels = kMaxImpulseChannels);

// Writes `signal` as a 32-bit float WAV file at `fileName`. Fails with EAnalysisError. (Outputs a user names are
// replaced through the program's WriteReplacing, which gives this a scratch file to write.)
void WriteFloatWav(const std::string& fileName, const TSignal& signal);

}  // namespace kv::analysis

// Multichannel sample data for analysis and audition, and its WAV files (read and written with libsndfile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::analysis {

// Every failure of the analysis library: a file that cannot be read or written, or input it cannot use.
class EAnalysisError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A signal file that cannot be read soundly: it cannot be opened, is cut short, or holds what is not a number.
class ESignalUnreadable : public EAnalysisError {
  public:
    using EAnalysisError::EAnalysisError;
};

inline constexpr int kMaxImpulseChannels = 8;
inline constexpr int kMaxSampleRateHz = 768000;
// Samples of all channels that an analysis of a file reads at most: 43.7 s of stereo at 48 kHz, long after any
// room's decay has sunk into the noise, and a bound on the analysis's memory (some 32 bytes a sample).
inline constexpr size_t kMaxAnalysedSamples = size_t{1} << 22;

struct TSignal {
    double sampleRateHz = 0.0;
    std::vector<std::vector<double>> channels;  // deinterleaved, equal lengths, full scale +-1.0

    size_t FrameCount() const { return channels.empty() ? 0 : channels.front().size(); }
    int ChannelCount() const { return static_cast<int>(channels.size()); }
    double DurationSeconds() const { return sampleRateHz > 0 ? static_cast<double>(FrameCount()) / sampleRateHz : 0; }
};

// A signal file read a block of frames at a time, so that a long file costs memory for one block only. Opens
// any WAV (or other format libsndfile knows) of 1 to `maxChannels` channels, PCM or float, at 1 Hz to 768 kHz.
// A WAV is read by its chunks: one whose data chunk is shorter than its header says is refused naming the
// shortfall, and one written as a stream (data size 0xFFFFFFFF) ends where the chunks that follow its data
// begin. Fails with ESignalUnreadable naming the file and the reason.
class TSignalReader {
  public:
    explicit TSignalReader(const std::string& fileName, int maxChannels = kMaxImpulseChannels);
    ~TSignalReader();

    double SampleRateHz() const { return sampleRateHz_; }
    int ChannelCount() const { return channelCount_; }
    size_t FrameCount() const { return frameCount_; }
    size_t FramesRead() const { return framesRead_; }
    // The file's comment (a WAV's INFO ICMT entry), "" when it has none.
    const std::string& Comment() const { return comment_; }

    // Reads up to `frameCount` frames into `interleaved` (frameCount * ChannelCount() doubles); returns how many
    // were read, 0 at the end. A sample that is not a finite number fails naming it (1-based) and its channel.
    size_t Read(double* interleaved, size_t frameCount);

  private:
    struct TSource;
    std::string fileName_;
    std::unique_ptr<TSource> source_;  // the open file, as libsndfile sees it
    double sampleRateHz_ = 0.0;
    int channelCount_ = 0;
    size_t frameCount_ = 0;
    size_t framesRead_ = 0;
    std::string comment_;
};

// The next frames of `reader`, at most `maxFrames`, as doubles.
TSignal ReadSignal(TSignalReader& reader, size_t maxFrames = SIZE_MAX);

// The whole of a signal file, read by TSignalReader, as doubles.
TSignal ReadSignalFile(const std::string& fileName, int maxChannels = kMaxImpulseChannels);

// A 32-bit float WAV file of 1 to 8 channels written a block of frames at a time; its sizes are written when it
// is closed, so it must be a regular file. Fails with EAnalysisError. (Outputs a user names are replaced
// through the program's WriteReplacing, which gives this a scratch file to write.)
class TFloatWavWriter {
  public:
    TFloatWavWriter(const std::string& fileName, double sampleRateHz, int channelCount);
    ~TFloatWavWriter();

    // Appends `frameCount` frames of `interleaved`.
    void Write(const double* interleaved, size_t frameCount);
    // Completes the file.
    void Close();

  private:
    struct TFile;
    std::string fileName_;
    std::unique_ptr<TFile> file_;
};

// Writes `signal` whole through TFloatWavWriter.
void WriteFloatWav(const std::string& fileName, const TSignal& signal);

}  // namespace kv::analysis

#include "acoustics/impulse_signal.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace kv::analysis {
namespace {

struct TSndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using TSndFile = std::unique_ptr<SNDFILE, TSndFileCloser>;

[[noreturn]] void FailWith(const std::string& fileName, const std::string& reason) {
    throw EAnalysisError("\"" + fileName + "\": " + reason);
}

}  // namespace

TSignal ReadSignalFile(const std::string& fileName, int maxChannels) {
    SF_INFO info{};
    TSndFile file(sf_open(fileName.c_str(), SFM_READ, &info));
    if (!file) {
        FailWith(fileName, sf_strerror(nullptr));
    }
    if (info.channels < 1 || info.channels > maxChannels) {
        FailWith(fileName,
                 std::to_string(info.channels) + " channels; 1 to " + std::to_string(maxChannels) + " can be read");
    }
    // A header is no promise: work in proportion to the file, and only at rates that sound is recorded at.
    if (info.samplerate <= 0) {
        FailWith(fileName, "no sampling rate");
    }
    if (info.samplerate > kMaxSampleRateHz) {
        FailWith(fileName, "a sampling rate of " + std::to_string(info.samplerate) + " Hz, outside 1 Hz to 768 kHz");
    }
    std::vector<double> interleaved(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t read = sf_readf_double(file.get(), interleaved.data(), info.frames);
    if (read != info.frames) {
        FailWith(fileName, "the file ends early");
    }
    TSignal signal;
    signal.sampleRateHz = info.samplerate;
    signal.channels.assign(info.channels, std::vector<double>(static_cast<size_t>(info.frames)));
    for (size_t frame = 0; frame < static_cast<size_t>(info.frames); ++frame) {
        for (int c = 0; c < info.channels; ++c) {
            const double sample = interleaved[frame * info.channels + c];
            if (!std::isfinite(sample)) {
                // One such sample would turn every result of the file into one.
                FailWith(fileName, "sample " + std::to_string(frame + 1) + " of channel " + std::to_string(c + 1) +
                                       " is not a number");
            }
            signal.channels[c][frame] = sample;
        }
    }
    return signal;
}

void WriteFloatWav(const std::string& fileName, const TSignal& signal) {
    const int channelCount = signal.ChannelCount();
    if (channelCount < 1 || channelCount > kMaxImpulseChannels) {
        FailWith(fileName, "cannot write " + std::to_string(channelCount) + " channels");
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(signal.sampleRateHz));
    info.channels = channelCount;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    TSndFile file(sf_open(fileName.c_str(), SFM_WRITE, &info));
    if (!file) {
        FailWith(fileName, sf_strerror(nullptr));
    }
    const size_t frames = signal.FrameCount();
    std::vector<double> interleaved(frames * channelCount);
    for (size_t frame = 0; frame < frames; ++frame) {
        for (int c = 0; c < channelCount; ++c) {
            interleaved[frame * channelCount + c] = signal.channels[c][frame];
        }
    }
    if (sf_writef_double(file.get(), interleaved.data(), static_cast<sf_count_t>(frames)) !=
            static_cast<sf_count_t>(frames) ||
        sf_error(file.get()) != SF_ERR_NO_ERROR) {
        FailWith(fileName, sf_strerror(file.get()));
    }
}

}  // namespace kv::analysis

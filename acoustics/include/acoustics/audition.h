// Hearing an impulse: a dry sound convolved with it (uniformly partitioned FFT convolution, overlap-save), mixed
// with the dry sound, in memory or streamed from file to file, and a few dry sounds made here so that no file is
// needed.
#pragma once

#include "acoustics/impulse_signal.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {
class TFastFourierTransform;
}

namespace kv::analysis {

// Convolves one stream, block by block, with one impulse channel. The impulse is cut into partitions of one
// block each, transformed once; every block of input is transformed once and multiplied with every partition
// against the matching earlier input block (a frequency-domain delay line), so the cost per sample grows with
// the impulse length over the block size instead of the impulse length.
class TPartitionedConvolver {
  public:
    // Blocks of 2^blockOrder samples (transforms of twice that), blockOrder 4..16.
    TPartitionedConvolver(const std::vector<double>& impulse, int32_t blockOrder);
    TPartitionedConvolver(TPartitionedConvolver&&) noexcept;
    ~TPartitionedConvolver();

    size_t BlockSize() const { return blockSize_; }

    // Takes the next BlockSize() input samples and writes the next BlockSize() output samples; allocates
    // nothing.
    void ProcessBlock(const double* input, double* output);

  private:
    size_t blockSize_;
    std::unique_ptr<TFastFourierTransform> fft_;  // held by pointer: the transform is the engine's, not public
    size_t partitionCount_;
    std::vector<double> partitions_;  // spectra of the impulse's partitions, 2 * blockSize_ doubles each
    std::vector<double> history_;     // spectra of the last partitionCount_ input windows, a ring
    size_t newest_ = 0;               // the ring slot of the latest input spectrum
    std::vector<double> window_;      // the previous and the current input block
    std::vector<double> sum_;         // the spectrum being accumulated, then its inverse
};

struct TMixSettings {
    double wetDb = 0.0;                                       // gain of the convolved signal
    double dryDb = -std::numeric_limits<double>::infinity();  // gain of the dry signal; -inf leaves it out
    std::optional<double> peakDb = -1.0;                      // scale the result to this peak (dBFS), if set
};

// A dry sound convolved with an impulse and mixed with it, a block of frames at a time, before any scaling to a
// peak. A mono dry sound is spread to every channel of the impulse, a mono impulse applied to every channel of
// the dry sound, and otherwise channel c of one meets channel c of the other.
class TConvolution {
  public:
    // Fails with EAnalysisError when the sampling rates differ, either sound is empty or the channel counts
    // cannot be matched.
    TConvolution(int dryChannelCount, double dryRateHz, size_t dryFrameCount, const TSignal& impulse,
                 const TMixSettings& mix);
    ~TConvolution();

    int ChannelCount() const { return static_cast<int>(convolvers_.size()); }
    size_t BlockFrames() const { return convolvers_.front().BlockSize(); }
    // Frames of the result: dry + impulse - 1.
    size_t FrameCount() const { return frameCount_; }

    // Takes the next `dryFrames` (at most BlockFrames()) dry frames, interleaved (fewer at its end, none after
    // it), and writes the next BlockFrames() frames of the result, interleaved. Allocates nothing.
    void Process(const double* dry, size_t dryFrames, double* out);

  private:
    int dryChannelCount_;
    size_t frameCount_;
    double wetGain_;
    double dryGain_;
    std::vector<TPartitionedConvolver> convolvers_;  // one per channel of the result
    std::vector<double> input_;                      // one dry channel of a block
    std::vector<double> output_;                     // one convolved channel of a block
};

// The dry signal convolved with the impulse and mixed as `mix` says, by TConvolution; frames: dry + impulse -
// 1. Fails with EAnalysisError as TConvolution does.
TSignal Convolve(const TSignal& dry, const TSignal& impulse, const TMixSettings& mix = {});

// The same from the file `dryFile` to the 32-bit float WAV `outputFile`, streamed: memory for the impulse and a
// few blocks, however long the dry file. A result scaled to a peak takes two passes over the dry file, the
// first to find the peak. Fails with ESignalUnreadable for the dry file, else EAnalysisError.
void ConvolveFile(const std::string& dryFile, const TSignal& impulse, const TMixSettings& mix,
                  const std::string& outputFile);

enum class EDrySound {
    ClickTrain,   // four clicks half a second apart: the impulse itself, four times
    SnareBurst,   // three snare-like hits: a pitched body and a noise rattle
    SpokenSweep,  // a voice-like pulse train through formants gliding from vowel to vowel, syllable by syllable
};

// Two seconds or so of mono sound at `sampleRateHz` (8 to 768 kHz, else EAnalysisError), peaking at -6 dBFS;
// the same every time.
TSignal MakeDrySound(EDrySound sound, double sampleRateHz);

}  // namespace kv::analysis

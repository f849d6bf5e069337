// Hearing an impulse: a dry sound convolved with it (uniformly partitioned FFT convolution, overlap-save), mixed
// with the dry sound, and a few dry sounds made here so that no file is needed.
#pragma once

#include "acoustics/impulse_signal.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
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

// The dry signal convolved with the impulse and mixed as `mix` says; frames: dry + impulse - 1. A mono dry
// signal is spread to every channel of the impulse, a mono impulse applied to every channel of the dry
// signal, and otherwise channel c of one meets channel c of the other. Fails with EAnalysisError when the
// sampling rates differ or the channel counts cannot be matched.
TSignal Convolve(const TSignal& dry, const TSignal& impulse, const TMixSettings& mix = {});

enum class EDrySound {
    ClickTrain,   // four clicks half a second apart: the impulse itself, four times
    SnareBurst,   // three snare-like hits: a pitched body and a noise rattle
    SpokenSweep,  // a voice-like pulse train through formants gliding from vowel to vowel, syllable by syllable
};

// Two seconds or so of mono sound at `sampleRateHz` (8 to 768 kHz, else EAnalysisError), peaking at -6 dBFS;
// the same every time.
TSignal MakeDrySound(EDrySound sound, double sampleRateHz);

}  // namespace kv::analysis

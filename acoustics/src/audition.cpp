/*
 * Lets a dry sound be heard through an impulse response, in memory or from file to file, and makes
 * test sounds for it. TConvolution checks that the two fit and holds one TPartitionedConvolver per
 * output channel. It is fed fixed blocks in order, with silence after the end of the dry sound
 * until the tail is out. Convolve and ConvolveFile drive it in the same way and differ in where
 * samples come from and go to.
 */
#include "acoustics/audition.h"

#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace kv::analysis {
namespace {

constexpr double kPi = std::numbers::pi;

// acc += a * b for packed spectra (DC and Nyquist real, then complex pairs).
void MultiplyAccumulate(double* __restrict acc, const double* __restrict a, const double* __restrict b, size_t size) {
    // The two real values share the first pair of slots, so they are multiplied one by one; a
    // complex product would mix DC with Nyquist.
    acc[0] += a[0] * b[0];
    acc[1] += a[1] * b[1];
    for (size_t k = 2; k < size; k += 2) {
        acc[k] += a[k] * b[k] - a[k + 1] * b[k + 1];
        acc[k + 1] += a[k] * b[k + 1] + a[k + 1] * b[k];
    }
}

double Gain(double db) { return std::pow(10.0, db / 20.0); }  // 0 for -inf

// Block order for an impulse: a block as long as the impulse, up to 2^16. Nothing listens while the result is
// made, so the block may be long: the cost per sample is that of the transforms (which grows with the
// logarithm of the block) plus one spectrum product per partition, and fewer, longer partitions cost less.
int32_t BlockOrderFor(size_t impulseFrames) {
    // 48,000 frames give log2 = 15.6, so order 16 and blocks of 65,536; 100 frames give 7, which
    // the clamp raises to 8. Taking at least 2 keeps 0 out of the logarithm.
    const auto order = static_cast<int32_t>(std::ceil(std::log2(std::max<size_t>(impulseFrames, 2))));
    return std::clamp(order, 8, 16);
}

// Uniform noise in -1..1 from the 64-bit Mersenne twister, whose output the C++ standard fixes bit for bit.
class TNoise {
  public:
    // The shift keeps the top 53 bits, as many as a double holds exactly. Times 2^-52 they span 0
    // to just below 2, so the result can be -1 but stays below 1.
    double Next() { return static_cast<double>(engine_() >> 11) * 0x1.0p-52 - 1.0; }

  private:
    // The fixed seed gives each new TNoise the same sequence, so the dry sounds are repeatable.
    std::mt19937_64 engine_{20260318};
};

// A two-pole resonator (band-pass) at `hz` with bandwidth `bandwidthHz`, its coefficients set per sample.
class TResonator {
  public:
    // The bandwidth sets the pole radius r: 89.2 Hz at 48 kHz gives r = 0.994. A positive
    // bandwidth keeps r below 1, so ringing dies away. The last two outputs carry over between
    // calls: samples must come in order, and a resonator serves a single stream.
    double Process(double x, double hz, double bandwidthHz, double sampleRateHz) {
        const double r = std::exp(-kPi * bandwidthHz / sampleRateHz);
        const double a1 = -2.0 * r * std::cos(2.0 * kPi * hz / sampleRateHz);
        const double a2 = r * r;
        const double y = (1.0 - r) * x - a1 * y1_ - a2 * y2_;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

  private:
    double y1_ = 0.0, y2_ = 0.0;
};

// Scales every channel alike so that the largest sample of all becomes `peak`; silence stays silent.
void NormalizePeak(TSignal& signal, double peak) {
    double largest = 0.0;
    for (const auto& channel : signal.channels) {
        for (const double x : channel) {
            largest = std::max(largest, std::abs(x));
        }
    }
    if (largest > 0.0) {
        for (auto& channel : signal.channels) {
            for (double& x : channel) {
                x *= peak / largest;
            }
        }
    }
}

// Two seconds with single-sample clicks at 0, 0.5, 1 and 1.5 s, at 48 kHz the samples 0, 24,000,
// 48,000 and 72,000.
std::vector<double> ClickTrain(double rate) {
    std::vector<double> samples(static_cast<size_t>(2.0 * rate), 0.0);
    for (int click = 0; click < 4; ++click) {
        samples[static_cast<size_t>(click * 0.5 * rate)] = 1.0;
    }
    return samples;
}

// Three hits 0.6 s apart. A hit lasts at most 0.5 s and so ends before the next begins. The noise
// runs on from hit to hit, so their rattles differ.
std::vector<double> SnareBurst(double rate) {
    std::vector<double> samples(static_cast<size_t>(1.8 * rate), 0.0);
    TNoise noise;
    for (int hit = 0; hit < 3; ++hit) {
        const size_t start = static_cast<size_t>(hit * 0.6 * rate);
        // The phase is summed sample by sample because the pitch falls; the sine of 2 pi f t with
        // a changing f would not sound at f.
        double phase = 0.0, previousNoise = 0.0;
        for (size_t i = 0; start + i < samples.size() && i < static_cast<size_t>(0.5 * rate); ++i) {
            const double t = static_cast<double>(i) / rate;
            // The drum's body falls from 200 to 160 Hz; the snares rattle as high-passed noise.
            phase += 2.0 * kPi * (160.0 + 40.0 * std::exp(-t / 0.02)) / rate;
            const double body = std::sin(phase) * std::exp(-t / 0.045);
            const double white = noise.Next();
            // The difference of neighbouring noise samples cancels what is constant and favours
            // high frequencies. Its time constant is twice that of the body, so the rattle
            // outlasts it.
            const double rattle = (white - previousNoise) * std::exp(-t / 0.09);
            previousNoise = white;
            samples[start + i] += 0.8 * body + 0.6 * rattle;
        }
    }
    return samples;
}

// Seven syllables of 0.3 s and 0.2 s of silence make 2.3 s. A pulse train with a little noise
// feeds three parallel resonators, which keep their state from vowel to vowel so that the sound
// runs on through the glides.
std::vector<double> SpokenSweep(double rate) {
    // Formants (Hz) of the vowels a, i, u, e, o; one syllable each, 0.3 s with a short gap.
    static constexpr double kVowels[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480},
                                            {570, 840, 2410},  {730, 1090, 2440}, {530, 1840, 2480}};
    constexpr double kSyllable = 0.3;
    constexpr size_t kCount = std::size(kVowels);
    std::vector<double> samples(static_cast<size_t>((kCount * kSyllable + 0.2) * rate), 0.0);
    TResonator formants[3];
    TNoise noise;
    // Starting the phase at 1 puts the first pulse on the first sample.
    double pulsePhase = 1.0, tilt = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The bound holds the syllable index at 6 during the closing silence, when t / kSyllable
        // reaches 7 and more.
        const double position = std::min(t / kSyllable, kCount - 1e-9);
        const size_t syllable = static_cast<size_t>(position);
        const double within = position - static_cast<double>(syllable);
        // Glide into the next vowel over the last third of each syllable.
        const size_t next = std::min(syllable + 1, kCount - 1);
        // Stays 0 up to 0.66 and rises evenly to 1 at the end of the syllable: 0.83 gives 0.5,
        // which on the way from a to i puts the first formant at 500 Hz. The next syllable starts
        // on the frequencies reached, without a jump.
        const double glide = std::clamp((within - 0.66) / 0.34, 0.0, 1.0);
        // Intonation: a rise and fall per phrase around 120 Hz.
        const double pitch = 120.0 + 25.0 * std::sin(kPi * t / (kCount * kSyllable)) + 8.0 * std::sin(2 * kPi * 3 * t);
        pulsePhase += pitch / rate;
        double source = 0.0;
        if (pulsePhase >= 1.0) {
            // Taking off 1 instead of resetting to 0 keeps the remainder, so the pulses hold the
            // pitch on average although they fall on whole samples.
            pulsePhase -= 1.0;
            source = 1.0;
        }
        tilt = 0.97 * tilt + source + 0.02 * noise.Next();  // glottal roll-off and a little breath
        // A squared sine over the first 85 % of the syllable; the remaining 0.045 s are the gap.
        // It falls to zero at both ends, so no click arises where syllables meet.
        const double envelope =
            t < kCount * kSyllable ? std::pow(std::sin(kPi * std::min(within / 0.85, 1.0)), 2) : 0.0;
        double voice = 0.0;
        const double weights[] = {1.0, 0.6, 0.3};
        for (int f = 0; f < 3; ++f) {
            const double hz = kVowels[syllable][f] + glide * (kVowels[next][f] - kVowels[syllable][f]);
            voice += weights[f] * formants[f].Process(tilt, hz, 60.0 + 0.04 * hz, rate);
        }
        samples[i] = envelope * voice;
    }
    return samples;
}

}  // namespace

// Cuts the impulse into blocks, pads each with zeros to twice its length and stores the spectra:
// 100,000 samples in blocks of 65,536 make 2 partitions. An empty impulse keeps one partition of
// zeros and gives silence. Other members are initialised from blockSize_ and partitionCount_, so
// the class must declare these two before the members that use them.
TPartitionedConvolver::TPartitionedConvolver(const std::vector<double>& impulse, int32_t blockOrder)
    : blockSize_(size_t{1} << std::clamp(blockOrder, 4, 16)),
      fft_(std::make_unique<TFastFourierTransform>(static_cast<int32_t>(std::log2(static_cast<double>(blockSize_))) +
                                                   1)),
      partitionCount_(std::max<size_t>((impulse.size() + blockSize_ - 1) / blockSize_, 1)),
      partitions_(partitionCount_ * 2 * blockSize_, 0.0),
      history_(partitionCount_ * 2 * blockSize_, 0.0),
      window_(2 * blockSize_, 0.0),
      sum_(2 * blockSize_, 0.0) {
    const size_t size = 2 * blockSize_;
    for (size_t p = 0; p < partitionCount_; ++p) {
        double* spectrum = partitions_.data() + p * size;
        const size_t from = p * blockSize_;
        for (size_t i = 0; i < blockSize_ && from + i < impulse.size(); ++i) {
            spectrum[i] = impulse[from + i];
        }
        // The inverse transform leaves a factor n/2; folding its correction in here saves a pass per block.
        fft_->Scale(spectrum, fft_->InverseScale());
        fft_->Forward(spectrum);
    }
}

// Defined here, where fft.h makes TFastFourierTransform complete, as the unique_ptr needs in order
// to destroy it.
TPartitionedConvolver::TPartitionedConvolver(TPartitionedConvolver&&) noexcept = default;
TPartitionedConvolver::~TPartitionedConvolver() = default;

// Takes the next blockSize_ input samples and gives as many output samples, without delay. Calls
// must follow the signal in order, since window_ and history_ hold what went before.
void TPartitionedConvolver::ProcessBlock(const double* input, double* output) {
    const size_t size = 2 * blockSize_;
    std::copy(window_.begin() + static_cast<std::ptrdiff_t>(blockSize_), window_.end(), window_.begin());
    std::copy(input, input + blockSize_, window_.begin() + static_cast<std::ptrdiff_t>(blockSize_));
    // The ring steps backwards, so the spectrum p blocks old lies p slots further on. With 3
    // partitions and newest_ at 0, the new block overwrites the oldest in slot 2, its predecessor
    // is in slot 0 and the one before that in slot 1.
    newest_ = (newest_ + partitionCount_ - 1) % partitionCount_;
    double* newest = history_.data() + newest_ * size;
    // The transform works in place, so it gets a copy; window_ must keep the samples themselves
    // for the next block.
    std::copy(window_.begin(), window_.end(), newest);
    fft_->Forward(newest);
    // Output block = sum over partitions p of partition p times the input spectrum p blocks old.
    std::fill(sum_.begin(), sum_.end(), 0.0);
    for (size_t p = 0; p < partitionCount_; ++p) {
        const size_t slot = (newest_ + p) % partitionCount_;
        MultiplyAccumulate(sum_.data(), partitions_.data() + p * size, history_.data() + slot * size, size);
    }
    fft_->Inverse(sum_.data());
    // Overlap-save: the first half is circular wrap-around, the second half the linear convolution.
    std::copy(sum_.begin() + static_cast<std::ptrdiff_t>(blockSize_), sum_.end(), output);
}

// The full convolution has dry + impulse - 1 frames: 48,000 and 24,000 give 71,999. For empty
// inputs this count means nothing, and the checks in the body throw before it is used.
TConvolution::TConvolution(int dryChannelCount, double dryRateHz, size_t dryFrameCount, const TSignal& impulse,
                           const TMixSettings& mix)
    : dryChannelCount_(dryChannelCount),
      frameCount_(dryFrameCount + impulse.FrameCount() - 1),
      wetGain_(Gain(mix.wetDb)),
      dryGain_(Gain(mix.dryDb)) {
    if (dryRateHz != impulse.sampleRateHz) {
        throw EAnalysisError("the dry sound runs at " + std::to_string(std::lround(dryRateHz)) +
                             " Hz and the impulse at " + std::to_string(std::lround(impulse.sampleRateHz)) +
                             " Hz; convert one of them first");
    }
    const int impulseChannels = impulse.ChannelCount();
    if (dryChannelCount == 0 || impulseChannels == 0 || dryFrameCount == 0 || impulse.FrameCount() == 0) {
        throw EAnalysisError("the dry sound and the impulse need at least one sample");
    }
    // One channel on either side fits any number on the other; otherwise the counts must agree.
    if (dryChannelCount != 1 && impulseChannels != 1 && dryChannelCount != impulseChannels) {
        throw EAnalysisError("a dry sound of " + std::to_string(dryChannelCount) +
                             " channels does not fit an impulse of " + std::to_string(impulseChannels));
    }
    const int channels = std::max(dryChannelCount, impulseChannels);
    const int32_t blockOrder = BlockOrderFor(impulse.FrameCount());
    for (int c = 0; c < channels; ++c) {
        convolvers_.emplace_back(impulse.channels[impulseChannels == 1 ? 0 : c], blockOrder);
    }
    input_.resize(BlockFrames());
    output_.resize(BlockFrames());
}

TConvolution::~TConvolution() = default;

// Takes up to one block of interleaved dry frames and writes a full block of interleaved output.
// Frames from dryFrames on count as silence whatever the buffer holds, so a call with dryFrames =
// 0 draws out more of the tail.
void TConvolution::Process(const double* dry, size_t dryFrames, double* out) {
    const size_t block = BlockFrames();
    const auto channels = static_cast<size_t>(ChannelCount());
    for (size_t c = 0; c < channels; ++c) {
        const size_t from = dryChannelCount_ == 1 ? 0 : c;
        for (size_t i = 0; i < block; ++i) {
            input_[i] = i < dryFrames ? dry[i * static_cast<size_t>(dryChannelCount_) + from] : 0.0;
        }
        convolvers_[c].ProcessBlock(input_.data(), output_.data());
        for (size_t i = 0; i < block; ++i) {
            // Wet and dry belong to the same frame, as the convolver adds no delay. A mono dry
            // sound goes into every output channel.
            out[i * channels + c] = wetGain_ * output_[i] + dryGain_ * input_[i];
        }
    }
}

TSignal Convolve(const TSignal& dry, const TSignal& impulse, const TMixSettings& mix) {
    TConvolution convolution(dry.ChannelCount(), dry.sampleRateHz, dry.FrameCount(), impulse, mix);
    const size_t block = convolution.BlockFrames();
    const int channels = convolution.ChannelCount();
    const int dryChannels = dry.ChannelCount();
    std::vector<double> in(block * dryChannels), out(block * channels);
    TSignal result;
    result.sampleRateHz = impulse.sampleRateHz;
    result.channels.assign(channels, std::vector<double>(convolution.FrameCount()));
    for (size_t at = 0; at < convolution.FrameCount(); at += block) {
        const size_t dryFrames = at < dry.FrameCount() ? std::min(block, dry.FrameCount() - at) : 0;
        for (size_t i = 0; i < dryFrames; ++i) {
            for (int c = 0; c < dryChannels; ++c) {
                in[i * dryChannels + c] = dry.channels[c][at + i];
            }
        }
        convolution.Process(in.data(), dryFrames, out.data());
        // The last block may reach past the end of the result and is cut there.
        for (size_t i = 0; i < block && at + i < convolution.FrameCount(); ++i) {
            for (int c = 0; c < channels; ++c) {
                result.channels[c][at + i] = out[i * channels + c];
            }
        }
    }
    if (mix.peakDb) {
        NormalizePeak(result, Gain(*mix.peakDb));
    }
    return result;
}

void ConvolveFile(const std::string& dryFile, const TSignal& impulse, const TMixSettings& mix,
                  const std::string& outputFile) {
    // One pass over the dry file: each block of the result goes to `use(frames, count)`.
    const auto pass = [&](const auto& use) {
        // Opening the file and building the convolution anew lets a second pass start at the first
        // frame with an empty history.
        TSignalReader dry(dryFile);
        TConvolution convolution(dry.ChannelCount(), dry.SampleRateHz(), dry.FrameCount(), impulse, mix);
        const size_t block = convolution.BlockFrames();
        std::vector<double> in(block * static_cast<size_t>(dry.ChannelCount()));
        std::vector<double> out(block * static_cast<size_t>(convolution.ChannelCount()));
        for (size_t at = 0; at < convolution.FrameCount(); at += block) {
            const size_t dryFrames = dry.Read(in.data(), block);
            convolution.Process(in.data(), dryFrames, out.data());
            use(out, convolution.ChannelCount(), std::min(block, convolution.FrameCount() - at));
        }
    };
    double scale = 1.0;
    // A peak target needs the largest sample before anything is written, so the convolution runs
    // twice. This holds one block of the result in memory at a time. Silence keeps the scale at 1.
    if (mix.peakDb) {
        double largest = 0.0;
        pass([&](const std::vector<double>& out, int channels, size_t frames) {
            for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
                largest = std::max(largest, std::abs(out[i]));
            }
        });
        scale = largest > 0.0 ? Gain(*mix.peakDb) / largest : 1.0;
    }
    std::unique_ptr<TFloatWavWriter> writer;
    pass([&](std::vector<double>& out, int channels, size_t frames) {
        // The writer waits for the first block, where the channel count is known. If the dry file
        // cannot be opened or does not fit the impulse, the output has not been touched.
        if (!writer) {
            writer = std::make_unique<TFloatWavWriter>(outputFile, impulse.sampleRateHz, channels);
        }
        for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
            out[i] *= scale;
        }
        writer->Write(out.data(), frames);
    });
    // The writer exists by now: TConvolution refuses empty inputs, so a pass has at least one
    // block.
    writer->Close();
}

TSignal MakeDrySound(EDrySound sound, double sampleRateHz) {
    if (!(sampleRateHz >= 8000.0 && sampleRateHz <= 768000.0)) {
        throw EAnalysisError("dry sounds are made at 8 to 768 kHz");
    }
    TSignal signal;
    signal.sampleRateHz = sampleRateHz;
    switch (sound) {
        case EDrySound::ClickTrain:
            signal.channels.push_back(ClickTrain(sampleRateHz));
            break;
        case EDrySound::SnareBurst:
            signal.channels.push_back(SnareBurst(sampleRateHz));
            break;
        case EDrySound::SpokenSweep:
            signal.channels.push_back(SpokenSweep(sampleRateHz));
            break;
    }
    // The generators leave their sounds at different levels; this brings them to a common peak of
    // 0.5, about -6 dBFS.
    NormalizePeak(signal, 0.5);
    return signal;
}

}  // namespace kv::analysis

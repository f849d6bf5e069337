// Finishing an impulse: start point and sync, fractional alignment, stereo image, normalisation, dither and
// the WAV file.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "accessories/random.h"
#include "core/error.h"
#include "dsp/ditherer.h"
#include "dsp/fractional_delay.h"
#include "files/file_stream.h"
#include "impulse/impulse.h"
#include "wav/riff_wave.h"

namespace kv {
namespace {

// A first-arrival time at or above this means no such arrival was seen.
constexpr double kNoArrival = 1e10;
// The loudest sample of an automatically normalised file, as a fraction of full scale.
constexpr double kNormalisedPeak = 0.995;
// Keeps the automatic gain finite for a silent impulse.
constexpr double kPeakFloor = 1e-15;

bool Seen(double time) { return time < kNoArrival; }

// The arrival time the file starts at, or a negative value for none (start at logical index 0).
double ReferenceTime(const TOptions& options, double firstDirectTime, double firstReflectedTime) {
    const bool directOn = options.directLevel != 0;
    const bool sync = options.syncTail != 0;
    if (!directOn && sync) {
        return Seen(firstDirectTime) ? firstDirectTime : Seen(firstReflectedTime) ? firstReflectedTime : -1.0;
    }
    if (!directOn) {
        return Seen(firstReflectedTime) ? firstReflectedTime : -1.0;
    }
    if (sync) {
        return Seen(firstDirectTime) ? firstDirectTime : -1.0;
    }
    return -1.0;
}

// Manual normalisation: the chosen gain over the emitted energy of every emitter of the design.
double ManualGain(const THydra& hydra) {
    double emitted = 0.0;
    for (const TEmitter& emitter : hydra.emitters) {
        emitted += emitter.rayCount * emitter.power;
    }
    if (emitted == 0.0) {
        Fail("Manual normalization needs emitters with power: the design's emitters sum to zero");
    }
    return hydra.options.manualNormGain / emitted;
}

void ApplyStereoImage(double* left, double* right, int64_t frameCount, double width, double panning) {
    double lFromL = 0.5 + 0.5 * width;
    double rFromR = lFromL;
    double lFromR = 0.5 * (1.0 - width);
    double rFromL = lFromR;
    if (panning < 0.0) {
        rFromL *= 1.0 + panning;
        rFromR *= 1.0 + panning;
    } else {
        lFromL *= 1.0 - panning;
        lFromR *= 1.0 - panning;
    }
    for (int64_t n = 0; n < frameCount; ++n) {
        const double l = left[n];
        const double r = right[n];
        left[n] = lFromL * l + lFromR * r;
        right[n] = rFromL * l + rFromR * r;
    }
}

}  // namespace

void TImpulse::WriteWaveFile(const std::string& fileName, const std::string& title) {
    const TOptions& options = Hydra().options;
    // Settings that cannot be written are refused before any file exists.
    const int32_t bits = options.bitDepth;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        Fail("Unsupported bit depth %d", bits);
    }
    const bool manual = options.manualNorm != 0;
    const double manualGain = manual ? ManualGain(Hydra()) : 0.0;

    int32_t channelCount = 2;
    for (int32_t c = KV_MAX_CHANNELS - 1; c >= 0; --c) {
        if (ChannelUsed(c)) {
            channelCount = c + 1;
            break;
        }
    }

    const double reference = ReferenceTime(options, firstDirectTime, firstReflectedTime);
    int64_t startSample = 0;
    double startFraction = 0.0;
    if (reference >= 0.0) {
        const double position = reference * options.sampleRate;
        startSample = static_cast<int64_t>(position);
        startFraction = position - static_cast<double>(startSample);
    }
    // A start after the last written sample leaves nothing to write: the file has no frames.
    const int64_t frameCount = std::max<int64_t>(0, WrittenEnd() + 1 - startSample);
    const int64_t half = HalfWindow();

    if (startFraction > 0.0) {
        const size_t shiftCount = static_cast<size_t>(std::min<int64_t>(half + WrittenEnd() + 1, BufferLength()));
        for (int32_t c = 0; c < channelCount; ++c) {
            ShiftByFraction(Channel(c), shiftCount, startFraction);
        }
    }

    TFileStream stream = TFileStream::Create(fileName);

    std::vector<double*> samples(channelCount);
    for (int32_t c = 0; c < channelCount; ++c) {
        samples[c] = Channel(c) + half + startSample;
    }

    if (channelCount == 2) {
        ApplyStereoImage(samples[0], samples[1], frameCount, options.stereoWidth, options.panning);
    }

    double gain = manualGain;
    if (!manual) {
        double loudest = 0.0;
        for (const double* channel : samples) {
            double peak = kPeakFloor;
            for (int64_t n = 0; n < frameCount; ++n) {
                peak = std::max(peak, std::fabs(channel[n]));
            }
            loudest = std::max(loudest, peak);
        }
        gain = kNormalisedPeak / loudest;
    }
    for (double* channel : samples) {
        for (int64_t n = 0; n < frameCount; ++n) {
            channel[n] *= gain;
        }
    }

    const size_t bytesPerSample = static_cast<size_t>(bits / 8);
    std::vector<uint8_t> output(bytesPerSample * static_cast<size_t>(frameCount) * channelCount);
    {
        TLibraryGeneratorLease dither = LeaseLibraryGenerator();
        for (int32_t c = 0; c < channelCount; ++c) {
            const TDitherer ditherer(bits, channelCount, c);
            ditherer.Convert(samples[c], output.data(), static_cast<size_t>(frameCount), dither.generator);
        }
    }

    WriteRiffWave(stream, output.data(), static_cast<size_t>(frameCount), channelCount, options.sampleRate, bits,
                  title, options.designAuthor);
    stream.Commit();
}

}  // namespace kv

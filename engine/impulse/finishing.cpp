/*
 * Cuts an accumulated impulse to the frames of the finished file and scales them. FinishImpulse
 * picks the start from the first arrivals, shifts by the remaining fraction of a sample and
 * applies the stereo image. The result holds pointers into the accumulated impulse, whose samples
 * are changed in place, so that impulse must outlive it and must not be finished twice. The gain
 * for ApplyGain comes either from the design's emitters or from the peak measured by PeakOf after
 * finishing.
 */
#include "impulse/finishing.h"

#include "core/error.h"
#include "dsp/fractional_delay.h"

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

// The loudest sample of an automatically normalised file, as a fraction of full scale.
constexpr double kNormalisedPeak = 0.995;
// Keeps the automatic gain finite for a silent impulse.
constexpr double kPeakFloor = 1e-15;

// kNoArrivalSeconds itself counts as no arrival, hence the strict comparison.
bool Seen(double timeSeconds) { return timeSeconds < kNoArrivalSeconds; }

// The arrival time the file starts at, or a negative value for none (start at logical index 0).
double ReferenceTime(const TOptions& options, const TFirstArrivals& first) {
    const bool directOn = options.directLevel != 0;
    const bool sync = options.syncTail != 0;
    const double direct = first.directSeconds;
    const double reflected = first.reflectedSeconds;
    // The direct sound's time still sets the start although its level is zero, so the gap before
    // the first reflection is kept.
    if (!directOn && sync) {
        return Seen(direct) ? direct : Seen(reflected) ? reflected : -1.0;
    }
    // Without sync the file starts at the first reflection, and that gap is cut.
    if (!directOn) {
        return Seen(reflected) ? reflected : -1.0;
    }
    if (sync) {
        return Seen(direct) ? direct : -1.0;
    }
    return -1.0;
}

// Width 1 leaves the channels as they are, 0 gives both the same half sum, and 0.5 mixes 0.75 of
// the own side with 0.25 of the other. Panning then only attenuates the opposite side: -1 silences
// the right output, 0.5 halves the left.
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
        // Both samples are read before either is overwritten, since the outputs replace the
        // inputs.
        const double l = left[n];
        const double r = right[n];
        left[n] = lFromL * l + lFromR * r;
        right[n] = rFromL * l + rFromR * r;
    }
}

}  // namespace

TFinishedImpulse FinishImpulse(TImpulse& accumulated, const TFirstArrivals& firstArrivals, const TOptions& options) {
    int32_t channelCount = 2;
    // The highest used channel decides, and unused ones below it are kept: channels 0 and 5 in use
    // give 6. The default of 2 stays only when no channel was used.
    for (int32_t c = KV_MAX_CHANNELS - 1; c >= 0; --c) {
        if (accumulated.ChannelUsed(c)) {
            channelCount = c + 1;
            break;
        }
    }

    const double reference = ReferenceTime(options, firstArrivals);
    const int64_t half = accumulated.HalfWindow();
    const int64_t writtenEnd = accumulated.WrittenEnd();
    int64_t startSample = 0;
    double startFraction = 0.0;
    if (reference >= 0.0) {
        const double position = reference * options.sampleRate;
        // A start after the last written sample leaves nothing to write: the file has no frames. Clamped before
        // the conversion, since an arrival far outside the impulse has no representable sample index.
        if (position >= static_cast<double>(writtenEnd + 1)) {
            startSample = std::max<int64_t>(0, writtenEnd + 1);
        } else {
            // A reference of 0.01001 s at 48000 Hz is position 480.48: start sample 480, fraction
            // 0.48.
            startSample = static_cast<int64_t>(position);
            startFraction = position - static_cast<double>(startSample);
        }
    }

    // Each channel is shifted by the same fraction, which keeps their relative timing. The count
    // runs from the start of the buffer, half a window before logical index 0, through the last
    // written sample.
    if (startFraction > 0.0) {
        const size_t shiftCount =
            static_cast<size_t>(std::min<int64_t>(half + writtenEnd + 1, accumulated.BufferLength()));
        for (int32_t c = 0; c < channelCount; ++c) {
            ShiftByFraction(accumulated.Channel(c), shiftCount, startFraction);
        }
    }

    TFinishedImpulse finished;
    // With writtenEnd 999 and startSample 480 there are 520 frames, as the written end is
    // inclusive.
    finished.frameCount = std::max<int64_t>(0, writtenEnd + 1 - startSample);
    finished.channels.resize(channelCount);
    for (int32_t c = 0; c < channelCount; ++c) {
        // Logical index 0 lies `half` samples into the channel's buffer.
        finished.channels[c] = accumulated.Channel(c) + half + startSample;
    }
    if (channelCount == 2) {
        ApplyStereoImage(finished.channels[0], finished.channels[1], finished.frameCount, options.stereoWidth,
                         options.panning);
    }
    return finished;
}

// PeakOf would not reveal a NaN, because std::max keeps the earlier value when the comparison with
// NaN is false.
void CheckFinite(const TFinishedImpulse& impulse) {
    for (int32_t c = 0; c < impulse.ChannelCount(); ++c) {
        const double* channel = impulse.channels[c];
        for (int64_t n = 0; n < impulse.frameCount; ++n) {
            if (!std::isfinite(channel[n])) {
                Fail("The impulse is not finite (channel %d, frame %lld): check the materials and the normalisation",
                     c + 1, static_cast<long long>(n));
            }
        }
    }
}

// Divides by the sum of rays times power: 1000 rays of power 1 and 500 of power 2 make 2000, so a
// manual gain of 2 becomes 0.001. A zero sum fails here rather than giving an infinite gain.
double ManualNormalisationGain(const TDesignModel& model) {
    double emitted = 0.0;
    for (const TEmitter& emitter : model.emitters) {
        emitted += emitter.rayCount * emitter.power;
    }
    if (emitted == 0.0) {
        Fail("Manual normalization needs emitters with power: the design's emitters sum to zero");
    }
    return model.options.manualNormGain / emitted;
}

double PeakOf(const TFinishedImpulse& impulse) {
    double loudest = 0.0;
    for (const double* channel : impulse.channels) {
        for (int64_t n = 0; n < impulse.frameCount; ++n) {
            loudest = std::max(loudest, std::fabs(channel[n]));
        }
    }
    return loudest;
}

// A peak of 0.5 gives a gain of 1.99. For silence the gain is huge but finite, and the zero
// samples stay zero instead of becoming NaN.
double AutomaticNormalisationGain(double peak) { return kNormalisedPeak / std::max(peak, kPeakFloor); }

void ApplyGain(TFinishedImpulse& impulse, double gain) {
    for (double* channel : impulse.channels) {
        for (int64_t n = 0; n < impulse.frameCount; ++n) {
            channel[n] *= gain;
        }
    }
}

}  // namespace kv

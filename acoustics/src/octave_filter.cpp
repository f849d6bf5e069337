#include "acoustics/octave_filter.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace kv::analysis {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNominalHz[] = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr int kFirstBandIndex = -4;  // 63 Hz is four octaves below 1 kHz
// Sixth order in both cases: the band-pass doubles the order of its third-order prototype.
constexpr int kBandPassPrototypeOrder = 3;
constexpr int kHighPassOrder = 6;

// Each pass may lose 1.5 dB at the nominal edges so that both lose 3 dB: a Butterworth response
// 1 / (1 + x^(2N)) reaches 10^-0.15 at x = (10^0.15 - 1)^(1/(2N)), so the design edges lie that much wider.
double EdgeRatio(int order) { return std::pow(std::pow(10.0, 0.15) - 1.0, 1.0 / (2 * order)); }

// Pole k of the analogue Butterworth low-pass prototype of `order` with its cutoff at 1 rad/s.
std::complex<double> PrototypePole(int k, int order) {
    return std::polar(1.0, kPi * (2 * k + order + 1) / (2.0 * order));
}

// Bilinear transform, s = K (1 - 1/z) / (1 + 1/z), of N(s) / (s^2 + c1 s + c0) with N(s) = s or s^2.
TBiquad BilinearSection(double c1, double c0, bool highPassNumerator, double k) {
    const double d0 = k * k + c1 * k + c0;
    TBiquad section{};
    if (highPassNumerator) {
        section.b0 = k * k / d0;
        section.b1 = -2.0 * k * k / d0;
        section.b2 = k * k / d0;
    } else {
        section.b0 = k / d0;
        section.b2 = -k / d0;
    }
    section.a1 = (2.0 * c0 - 2.0 * k * k) / d0;
    section.a2 = (k * k - c1 * k + c0) / d0;
    return section;
}

std::complex<double> SectionResponse(const TBiquad& s, std::complex<double> zInverse) {
    return (s.b0 + zInverse * (s.b1 + zInverse * s.b2)) / (1.0 + zInverse * (s.a1 + zInverse * s.a2));
}

std::complex<double> CascadeResponse(const std::vector<TBiquad>& sections, double omega) {
    const std::complex<double> zInverse = std::polar(1.0, -omega);
    std::complex<double> response = 1.0;
    for (const TBiquad& section : sections) {
        response *= SectionResponse(section, zInverse);
    }
    return response;
}

void RunForward(const TBiquad& s, double* samples, size_t count) {
    double state1 = 0.0, state2 = 0.0;
    for (size_t n = 0; n < count; ++n) {
        const double x = samples[n];
        const double y = s.b0 * x + state1;
        state1 = s.b1 * x - s.a1 * y + state2;
        state2 = s.b2 * x - s.a2 * y;
        samples[n] = y;
    }
}

void RunBackward(const TBiquad& s, double* samples, size_t count) {
    double state1 = 0.0, state2 = 0.0;
    for (size_t n = count; n-- > 0;) {
        const double x = samples[n];
        const double y = s.b0 * x + state1;
        state1 = s.b1 * x - s.a1 * y + state2;
        state2 = s.b2 * x - s.a2 * y;
        samples[n] = y;
    }
}

}  // namespace

std::vector<TOctaveBand> OctaveBandsBelowNyquist(double sampleRateHz) {
    std::vector<TOctaveBand> bands;
    const double halfOctave = std::pow(10.0, 0.15);
    for (int i = 0; i < static_cast<int>(std::size(kNominalHz)); ++i) {
        const double centre = 1000.0 * std::pow(10.0, 0.3 * (kFirstBandIndex + i));
        if (centre >= 0.5 * sampleRateHz) {
            break;
        }
        bands.push_back({kNominalHz[i], centre, centre / halfOctave, centre * halfOctave});
    }
    return bands;
}

bool IsHighPass(const TOctaveBand& band, double sampleRateHz) { return band.upperEdgeHz >= 0.5 * sampleRateHz; }

TBandFilter::TBandFilter(const TOctaveBand& band, double sampleRateHz)
    : sampleRateHz_(sampleRateHz), ringSeconds_(10.0 / band.lowerEdgeHz) {
    const double k = 2.0 * sampleRateHz;
    // Analogue edges pre-warped so that the digital filter's edges fall on the nominal frequencies.
    const auto warp = [&](double hz) { return k * std::tan(kPi * hz / sampleRateHz); };
    const double lower = warp(band.lowerEdgeHz);
    if (IsHighPass(band, sampleRateHz)) {
        // High-pass s -> cutoff / s: a prototype pole p on the unit circle becomes cutoff * conj(p), and with its
        // conjugate the section s^2 / (s^2 - 2 cutoff Re(p) s + cutoff^2).
        const double cutoff = lower * EdgeRatio(kHighPassOrder);
        for (int i = 0; i < kHighPassOrder / 2; ++i) {
            const double poleReal = PrototypePole(i, kHighPassOrder).real();
            sections_.push_back(BilinearSection(-2.0 * cutoff * poleReal, cutoff * cutoff, true, k));
        }
        return;
    }
    // Band-pass s -> (s^2 + centre^2) / (bandwidth s): each prototype pole p gives the two roots of
    // s^2 - p bandwidth s + centre^2; with their conjugates (from p*) they form three real sections.
    const double upper = warp(band.upperEdgeHz);
    const double centreSquared = lower * upper;
    const double bandwidth = (upper - lower) / EdgeRatio(kBandPassPrototypeOrder);
    for (int i = 0; i < kBandPassPrototypeOrder; ++i) {
        const std::complex<double> p = PrototypePole(i, kBandPassPrototypeOrder);
        if (p.imag() < -1e-12) {
            continue;  // the conjugate of a pole already taken
        }
        if (std::abs(p.imag()) <= 1e-12) {
            sections_.push_back(BilinearSection(bandwidth, centreSquared, false, k));
            continue;
        }
        const std::complex<double> pb = p * bandwidth;
        const std::complex<double> root = std::sqrt(pb * pb - 4.0 * centreSquared);
        for (const std::complex<double> pole : {0.5 * (pb + root), 0.5 * (pb - root)}) {
            sections_.push_back(BilinearSection(-2.0 * pole.real(), std::norm(pole), false, k));
        }
    }
    // Unit gain at the digital image of the analogue centre.
    const double centreOmega = 2.0 * std::atan(std::sqrt(centreSquared) / k);
    const double gain =
        std::pow(std::abs(CascadeResponse(sections_, centreOmega)), -1.0 / static_cast<double>(sections_.size()));
    for (TBiquad& section : sections_) {
        section.b0 *= gain;
        section.b1 *= gain;
        section.b2 *= gain;
    }
}

void TBandFilter::ApplyZeroPhase(double* samples, size_t sampleCount) const {
    for (const TBiquad& section : sections_) {
        RunForward(section, samples, sampleCount);
    }
    for (const TBiquad& section : sections_) {
        RunBackward(section, samples, sampleCount);
    }
}

double TBandFilter::ResponseDb(double frequencyHz) const {
    const double magnitude = std::abs(CascadeResponse(sections_, 2.0 * kPi * frequencyHz / sampleRateHz_));
    return 40.0 * std::log10(magnitude);
}

}  // namespace kv::analysis

#include "dsp/fft.h"

#include "core/error.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

// The n real samples x are read as n/2 complex points z[m] = x[2m] + i x[2m+1]. A complex FFT with the
// kernel e^(+2 pi i m k / (n/2)) gives Z[k] = E[k] + i O[k], where E and O are the transforms of the even and
// odd samples. The split stage separates them using the conjugate symmetry of real transforms,
//   E[k] = (Z[k] + conj Z[n/2-k]) / 2,   O[k] = (Z[k] - conj Z[n/2-k]) / 2i,
// and combines Y[k] = E[k] + w^k O[k] with w = e^(2 pi i / n); then Y[k] = R[k] + i I[k], which is exactly
// the packed layout. The inverse runs the same steps backwards with conjugated kernels and no 1/n, which
// leaves the factor n/2 of the packed convention.

namespace kv {
namespace {

// The sub-transform length the radix-4 passes start from: 1 when log2(points) is even, else 2 after one
// radix-2 pass.
int32_t FirstRadix4Length(int32_t points) { return std::countr_zero(static_cast<uint32_t>(points)) % 2 == 0 ? 1 : 2; }

}  // namespace

TFastFourierTransform::TFastFourierTransform(int32_t order) {
    if (order < 1 || order > 30) {
        Fail("FFT order %d outside 1..30", order);
    }
    size_ = int32_t{1} << order;
    inverseScale_ = 2.0 / size_;
    const int32_t points = size_ / 2;

    // w^k for the split stage, 0 < k < n/4.
    splitTwiddle_.resize(static_cast<size_t>(points));
    for (int32_t k = 0; k < points / 2; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / size_;
        splitTwiddle_[2 * k] = std::cos(angle);
        splitTwiddle_[2 * k + 1] = std::sin(angle);
    }

    // For each radix-4 pass over sub-transforms of length s, in the order the passes run: v^j, v^2j and v^3j
    // with v = e^(2 pi i / 4s), j < s.
    for (int32_t s = FirstRadix4Length(points); 4 * s <= points; s *= 4) {
        for (int32_t j = 0; j < s; ++j) {
            for (int32_t m = 1; m <= 3; ++m) {
                const double angle = 2.0 * std::numbers::pi * (m * j) / (4 * s);
                radix4Twiddle_.push_back(std::cos(angle));
                radix4Twiddle_.push_back(std::sin(angle));
            }
        }
    }

    for (int32_t i = 0; i < points; ++i) {
        int32_t reversed = 0;
        for (int32_t bit = 0; bit < order - 1; ++bit) {
            reversed |= ((i >> bit) & 1) << (order - 2 - bit);
        }
        if (i < reversed) {
            bitReverseSwaps_.push_back(i);
            bitReverseSwaps_.push_back(reversed);
        }
    }
}

// Decimation in time over the n/2 complex points after the bit-reversal permutation: one radix-2 pass when
// log2(n/2) is odd, then radix-4 passes, each merging four sub-transforms of length s into one of length 4s.
// Forward uses the kernel e^(+...), backward e^(-...); neither scales.
template <bool kBackward>
void TFastFourierTransform::ComplexTransform(double* a) const {
    const int32_t points = size_ / 2;
    for (size_t s = 0; s < bitReverseSwaps_.size(); s += 2) {
        const int32_t i = 2 * bitReverseSwaps_[s];
        const int32_t j = 2 * bitReverseSwaps_[s + 1];
        std::swap(a[i], a[j]);
        std::swap(a[i + 1], a[j + 1]);
    }
    const int32_t first = FirstRadix4Length(points);
    if (first == 2) {
        for (int32_t m = 0; m < points; m += 2) {
            double* p = a + 2 * m;
            const double ur = p[0], ui = p[1];
            const double tr = p[2], ti = p[3];
            p[0] = ur + tr;
            p[1] = ui + ti;
            p[2] = ur - tr;
            p[3] = ui - ti;
        }
    }
    // With x0..x3 the four sub-transforms at offset j and v = e^(+-2 pi i / 4s):
    //   c0 = x0, c1 = v^2j x1, c2 = v^j x2, c3 = v^3j x3 (bit-reversed order puts x1 and x2 that way round),
    //   out[j] = (c0 + c1) + (c2 + c3), out[j + 2s] = (c0 + c1) - (c2 + c3),
    //   out[j + s] = (c0 - c1) +- i (c2 - c3), out[j + 3s] = (c0 - c1) -+ i (c2 - c3).
    const double sign = kBackward ? -1.0 : 1.0;
    const double* passTwiddle = radix4Twiddle_.data();
    for (int32_t s = first; 4 * s <= points; s *= 4) {
        for (int32_t start = 0; start < points; start += 4 * s) {
            double* __restrict x0 = a + 2 * start;
            double* __restrict x1 = x0 + 2 * s;
            double* __restrict x2 = x1 + 2 * s;
            double* __restrict x3 = x2 + 2 * s;
            const double* w = passTwiddle;
            for (int32_t j = 0; j < 2 * s; j += 2, w += 6) {
                const double w1r = w[0], w1i = sign * w[1];
                const double w2r = w[2], w2i = sign * w[3];
                const double w3r = w[4], w3i = sign * w[5];
                const double c0r = x0[j], c0i = x0[j + 1];
                const double c1r = w2r * x1[j] - w2i * x1[j + 1], c1i = w2r * x1[j + 1] + w2i * x1[j];
                const double c2r = w1r * x2[j] - w1i * x2[j + 1], c2i = w1r * x2[j + 1] + w1i * x2[j];
                const double c3r = w3r * x3[j] - w3i * x3[j + 1], c3i = w3r * x3[j + 1] + w3i * x3[j];
                const double s01r = c0r + c1r, s01i = c0i + c1i;
                const double d01r = c0r - c1r, d01i = c0i - c1i;
                const double s23r = c2r + c3r, s23i = c2i + c3i;
                // +-i (c2 - c3)
                const double jr = sign * (c3i - c2i), ji = sign * (c2r - c3r);
                x0[j] = s01r + s23r;
                x0[j + 1] = s01i + s23i;
                x2[j] = s01r - s23r;
                x2[j + 1] = s01i - s23i;
                x1[j] = d01r + jr;
                x1[j + 1] = d01i + ji;
                x3[j] = d01r - jr;
                x3[j + 1] = d01i - ji;
            }
        }
        passTwiddle += 6 * s;
    }
}

void TFastFourierTransform::Forward(double* a) const {
    ComplexTransform<false>(a);
    const int32_t points = size_ / 2;
    const double z0r = a[0];
    a[0] = z0r + a[1];
    a[1] = z0r - a[1];
    // The pairs (k, n/2 - k); the middle bin k = n/4 is its own partner and Y = Z there.
    for (int32_t k = 1, m = points - 1; k < m; ++k, --m) {
        double* y = a + 2 * k;
        double* yMirror = a + 2 * m;
        const double cr = yMirror[0], ci = -yMirror[1];  // conj Z[n/2-k]
        const double er = 0.5 * (y[0] + cr), ei = 0.5 * (y[1] + ci);
        const double orr = 0.5 * (y[1] - ci), oi = -0.5 * (y[0] - cr);  // (Z - conj Z') / 2i
        const double wr = splitTwiddle_[2 * k], wi = splitTwiddle_[2 * k + 1];
        const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        y[0] = er + tr;
        y[1] = ei + ti;
        // Y[n/2-k] = conj(E[k] - w^k O[k]).
        yMirror[0] = er - tr;
        yMirror[1] = ti - ei;
    }
}

void TFastFourierTransform::Inverse(double* a) const {
    const int32_t points = size_ / 2;
    const double dc = a[0];
    a[0] = 0.5 * (dc + a[1]);
    a[1] = 0.5 * (dc - a[1]);
    for (int32_t k = 1, m = points - 1; k < m; ++k, --m) {
        double* y = a + 2 * k;
        double* yMirror = a + 2 * m;
        const double cr = yMirror[0], ci = -yMirror[1];  // conj Y[n/2-k]
        const double er = 0.5 * (y[0] + cr), ei = 0.5 * (y[1] + ci);
        const double gr = 0.5 * (y[0] - cr), gi = 0.5 * (y[1] - ci);
        const double wr = splitTwiddle_[2 * k], wi = splitTwiddle_[2 * k + 1];
        const double orr = wr * gr + wi * gi, oi = wr * gi - wi * gr;  // O = conj(w^k) G
        // Z[k] = E + i O; Z[n/2-k] = conj E + i conj O.
        y[0] = er - oi;
        y[1] = ei + orr;
        yMirror[0] = er + oi;
        yMirror[1] = orr - ei;
    }
    ComplexTransform<true>(a);
}

void TFastFourierTransform::MultiplySpectra(double* __restrict a, const double* __restrict b) const {
    a[0] *= b[0];
    a[1] *= b[1];
    for (int32_t i = 2; i < size_; i += 2) {
        const double ar = a[i], ai = a[i + 1];
        a[i] = ar * b[i] - ai * b[i + 1];
        a[i + 1] = ar * b[i + 1] + ai * b[i];
    }
}

void TFastFourierTransform::Scale(double* a, double factor) const {
    for (int32_t i = 0; i < size_; ++i) {
        a[i] *= factor;
    }
}

}  // namespace kv

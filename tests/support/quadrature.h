// Composite Simpson integration: an oracle for integrals the engine evaluates in closed form.
#pragma once

namespace kvtest {

// Integral of f over [a, b] with `intervals` (even) sub-intervals; the error falls as intervals^-4.
template <typename Function>
double Simpson(Function&& f, double a, double b, int intervals) {
    const double h = (b - a) / intervals;
    double sum = f(a) + f(b);
    for (int i = 1; i < intervals; ++i) {
        sum += (i % 2 == 1 ? 4.0 : 2.0) * f(a + i * h);
    }
    return sum * h / 3.0;
}

}  // namespace kvtest

/*
 * Reads typed numbers in two steps: a grammar check of its own, then the C library's conversion.
 * The check comes first because the library functions accept more than is wanted here, such as
 * hexadecimal, "inf" or trailing text. After it, the conversion can fail only by range, which is
 * told through errno.
 */
#include "design/number_reader.h"

#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvara {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipDigits(std::string_view text, size_t at) {
    while (at < text.size() && IsDigit(text[at])) {
        ++at;
    }
    return at;
}

// Checks the grammar and returns the number's text without the leading blanks, or nothing.
std::optional<std::string> Validate(std::string_view text, bool whole) {
    // Only spaces are skipped; a tab counts as a wrong character.
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    const size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    const size_t integerEnd = SkipDigits(text, at);
    // One digit on either side of the point is enough: "5." and ".5" pass, "." alone does not.
    bool digits = integerEnd > at;
    at = integerEnd;
    if (!whole && at < text.size() && text[at] == '.') {
        const size_t fractionEnd = SkipDigits(text, at + 1);
        digits = digits || fractionEnd > at + 1;
        at = fractionEnd;
    }
    if (!digits) {
        return std::nullopt;
    }
    if (!whole && at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        const size_t exponentEnd = SkipDigits(text, exponent);
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused rather than read
        // as 1.
        if (exponentEnd == exponent) {
            return std::nullopt;
        }
        at = exponentEnd;
    }
    // For whole numbers the two blocks above are skipped, so "1.5" stops at the point and is
    // refused here.
    if (at != text.size()) {
        return std::nullopt;
    }
    // The copy also gives the C functions the terminating zero that a string_view need not have.
    return std::string(text.substr(start));
}

locale_t ClassicLocale() {
    // Created on first use and kept for the life of the process. It makes "." the decimal mark
    // whatever locale the program has set.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

}  // namespace

std::optional<long double> ReadNumber(std::string_view text) {
    const std::optional<std::string> number = Validate(text, false);
    if (!number) {
        return std::nullopt;
    }
    // The library sets errno on failure but does not clear it on success, so an older ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    const long double value = strtold_l(number->c_str(), nullptr, ClassicLocale());
    // ERANGE can also mean a value too small to represent; that result is kept, and only overflow
    // to either infinity is refused.
    if (errno == ERANGE && (value == HUGE_VALL || value == -HUGE_VALL)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> ReadWholeNumber(std::string_view text) {
    const std::optional<std::string> number = Validate(text, true);
    if (!number) {
        return std::nullopt;
    }
    errno = 0;
    // Base 10 is explicit, so "010" is ten and not octal eight. One past the largest value,
    // 9223372036854775808, sets ERANGE and is refused.
    const long long value = strtoll(number->c_str(), nullptr, 10);
    if (errno == ERANGE) {
        return std::nullopt;
    }
    return static_cast<int64_t>(value);
}

}  // namespace kelvara

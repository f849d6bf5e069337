// The one strict reader of every number a user types, and of the batch scale: locale-independent, "." as
// the only decimal mark, nothing allowed after the number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvara {

// Leading blanks, an optional sign, digits with an optional "." fraction and an optional exponent ("E" or
// "e", optional sign, at least one digit). Nothing may follow, not even a blank. The value is extended
// precision; each caller narrows it to its field.
std::optional<long double> ReadNumber(std::string_view text);

// The same rules without fraction or exponent.
std::optional<int64_t> ReadWholeNumber(std::string_view text);

}  // namespace kelvara

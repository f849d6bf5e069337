// The record's 8-bit texts in UTF-8 and back. A record byte is a Latin-1 character (byte b is code point
// U+00bb), so every non-zero byte has exactly one character and every text survives the way there and back.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace kelvara {

// `bytes` (one Latin-1 character each) as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

// The Latin-1 bytes of `utf8`, or why there are none: not UTF-8, a character above U+00FF, or U+0000 (which
// would end the text in the record).
struct TLatin1Refusal {
    std::string reason;
};
std::variant<std::string, TLatin1Refusal> Utf8ToLatin1(std::string_view utf8);

}  // namespace kelvara

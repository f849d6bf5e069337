/*
 * Converts text between one-byte Latin-1 and UTF-8. The way to UTF-8 cannot refuse a byte. The way
 * back decodes one sequence at a time and stops at the first that is malformed or has no non-zero
 * Latin-1 byte, so a caller gets the whole text or a reason, not a part.
 */
#include "design/text_encoding.h"

#include <cstdint>
#include <cstdio>

namespace kelvara {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string utf8;
    // Two bytes is the longest form a Latin-1 character takes, so the loop never has to
    // reallocate.
    utf8.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, 0xE9 would be negative and pass for ASCII below without this cast.
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::variant<std::string, TLatin1Refusal> Utf8ToLatin1(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[at]);
        // The length of the sequence and the smallest code point it may carry (longer forms are invalid).
        struct TForm {
            uint8_t firstLead, lastLead, leadBits;
            size_t length;
            char32_t smallest;
        };
        // Leads 0x80..0xC1 and 0xF5..0xFF match no row: continuation bytes, overlong two-byte
        // forms and values past U+10FFFF.
        static constexpr TForm kForms[] = {{0x00, 0x7F, 0x7F, 1, 0},
                                           {0xC2, 0xDF, 0x1F, 2, 0x80},
                                           {0xE0, 0xEF, 0x0F, 3, 0x800},
                                           {0xF0, 0xF4, 0x07, 4, 0x10000}};
        const TForm* form = nullptr;
        for (const TForm& candidate : kForms) {
            if (lead >= candidate.firstLead && lead <= candidate.lastLead) {
                form = &candidate;
            }
        }
        if (form == nullptr) {
            return TLatin1Refusal{"is not UTF-8 text"};
        }
        const size_t length = form->length;
        const char32_t smallest = form->smallest;
        char32_t point = lead & form->leadBits;
        // Has to come before the loop, which reads length - 1 bytes past the lead.
        if (at + length > utf8.size()) {
            return TLatin1Refusal{"is not UTF-8 text"};
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(utf8[at + k]);
            if ((next & 0xC0) != 0x80) {
                return TLatin1Refusal{"is not UTF-8 text"};
            }
            point = (point << 6) | (next & 0x3F);
        }
        // E0 80 80 decodes to 0, below its form's 0x800; ED A0 80 decodes to the surrogate 0xD800.
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return TLatin1Refusal{"is not UTF-8 text"};
        }
        if (point == 0) {
            return TLatin1Refusal{"holds U+0000, which would end the text"};
        }
        if (point > 0xFF) {
            char reason[96];
            std::snprintf(reason, sizeof reason, "holds U+%04X, which is not a Latin-1 character (U+0001..U+00FF)",
                          static_cast<unsigned>(point));
            return TLatin1Refusal{reason};
        }
        bytes += static_cast<char>(point);
        at += length;
    }
    return bytes;
}

}  // namespace kelvara

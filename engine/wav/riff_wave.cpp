#include "wav/riff_wave.h"

#include "core/byte_order.h"
#include "core/error.h"

#include <cstring>
#include <vector>

namespace kv {
namespace {

constexpr size_t kCanonicalHeaderSize = 44;
// 24 more bytes of fmt (cbSize, valid bits, channel mask, sub-format) and a 12-byte fact chunk.
constexpr size_t kExtensibleHeaderSize = 80;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The tail of every WAVE sub-format GUID; its first two bytes are the format code.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void WriteId(uint8_t* at, const char* id) { std::memcpy(at, id, 4); }

size_t HeaderSize(TWaveHeader header) {
    return header == TWaveHeader::Extensible ? kExtensibleHeaderSize : kCanonicalHeaderSize;
}

void FillHeader(uint8_t* header, TWaveHeader form, uint32_t riffSize, int32_t channelCount, int32_t sampleRate,
                int32_t bits, uint32_t dataSize, uint32_t frameCount) {
    const auto blockAlign = static_cast<uint32_t>(bits / 8 * channelCount);
    const uint16_t format = bits == 32 ? kFormatFloat : kFormatPcm;
    const bool extensible = form == TWaveHeader::Extensible;
    WriteId(header + 0, "RIFF");                                              // 4: chunk id
    WriteU32LE(header + 4, riffSize);                                         // 4: size of everything after this
    WriteId(header + 8, "WAVE");                                              // 4: form type
    WriteId(header + 12, "fmt ");                                             // 4: chunk id
    WriteU32LE(header + 16, extensible ? 40 : 16);                            // 4: fmt chunk size
    WriteU16LE(header + 20, extensible ? kFormatExtensible : format);         // 2: IEEE float or PCM
    WriteU16LE(header + 22, static_cast<uint16_t>(channelCount));             // 2: channels
    WriteU32LE(header + 24, static_cast<uint32_t>(sampleRate));               // 4: frames per second
    WriteU32LE(header + 28, static_cast<uint32_t>(sampleRate) * blockAlign);  // 4: bytes per second
    WriteU16LE(header + 32, static_cast<uint16_t>(blockAlign));               // 2: bytes per frame
    WriteU16LE(header + 34, static_cast<uint16_t>(bits));                     // 2: bits per sample
    uint8_t* at = header + 36;
    if (extensible) {
        WriteU16LE(at, 22);                                     // 2: bytes of the extension
        WriteU16LE(at + 2, static_cast<uint16_t>(bits));        // 2: valid bits per sample
        WriteU32LE(at + 4, StandardChannelMask(channelCount));  // 4: speaker positions
        WriteU16LE(at + 8, format);                             // 16: sub-format GUID
        std::memcpy(at + 10, kSubFormatTail, sizeof kSubFormatTail);
        WriteId(at + 24, "fact");         // 4: chunk id
        WriteU32LE(at + 28, 4);           // 4: chunk size
        WriteU32LE(at + 32, frameCount);  // 4: frames
        at += 36;
    }
    WriteId(at, "data");           // 4: chunk id
    WriteU32LE(at + 4, dataSize);  // 4: sample bytes, without the pad
}

// One INFO entry: id, length of the text with its zero byte, the text, the zero byte, and a pad byte when
// that length is odd (not counted in the length).
void AppendInfoEntry(std::vector<uint8_t>& chunk, const char* id, const std::string& text) {
    const size_t length = text.size() + 1;
    const size_t at = chunk.size();
    chunk.resize(at + 8 + length + length % 2, 0);
    WriteId(&chunk[at], id);                                    // 4: entry id
    WriteU32LE(&chunk[at + 4], static_cast<uint32_t>(length));  // 4: text bytes with the zero byte
    std::memcpy(&chunk[at + 8], text.data(), text.size());
}

}  // namespace

uint32_t StandardChannelMask(int32_t channelCount) {
    constexpr uint32_t kFrontLeft = 0x1, kFrontRight = 0x2, kFrontCentre = 0x4, kLowFrequency = 0x8, kBackLeft = 0x10,
                       kBackRight = 0x20, kSideLeft = 0x200, kSideRight = 0x400;
    switch (channelCount) {
        case 1:
            return kFrontCentre;
        case 2:
            return kFrontLeft | kFrontRight;
        case 4:
            return kFrontLeft | kFrontRight | kBackLeft | kBackRight;
        case 6:
            return kFrontLeft | kFrontRight | kFrontCentre | kLowFrequency | kBackLeft | kBackRight;
        case 8:
            return kFrontLeft | kFrontRight | kFrontCentre | kLowFrequency | kBackLeft | kBackRight | kSideLeft |
                   kSideRight;
        default:
            return 0;
    }
}

void WriteRiffWave(TFileStream& stream, const uint8_t* data, size_t frameCount, int32_t channelCount,
                   int32_t sampleRate, int32_t bits, const std::string& title, const std::string& author,
                   const std::string& comment, TWaveHeader form) {
    const size_t headerSize = HeaderSize(form);
    const size_t blockAlign = static_cast<size_t>(bits / 8 * channelCount);
    const size_t dataSize = frameCount * blockAlign;
    const size_t pad = dataSize % 2;

    std::vector<uint8_t> list(12);
    if (!title.empty()) {
        AppendInfoEntry(list, "INAM", title);
    }
    if (!author.empty()) {
        AppendInfoEntry(list, "IENG", author);
    }
    if (!comment.empty()) {
        AppendInfoEntry(list, "ICMT", comment);
    }
    AppendInfoEntry(list, "ORVT", "Kelvara");
    WriteId(&list[0], "LIST");                                     // 4: chunk id
    WriteU32LE(&list[4], static_cast<uint32_t>(list.size() - 8));  // 4: "INFO" and the entries
    WriteId(&list[8], "INFO");                                     // 4: list type

    // RIFF sizes are 32 bits: the size field counts everything after the first 8 bytes.
    const uint64_t riffSize = headerSize - 8 + static_cast<uint64_t>(dataSize) + pad + list.size();
    if (riffSize > UINT32_MAX) {
        Fail("Impulse too large for a WAV file (%llu bytes)", static_cast<unsigned long long>(riffSize + 8));
    }

    // Every size is known before the first byte, so the file is written front to back without a seek: a pipe
    // gets the same bytes as a file.
    uint8_t header[kExtensibleHeaderSize];
    FillHeader(header, form, static_cast<uint32_t>(riffSize), channelCount, sampleRate, bits,
               static_cast<uint32_t>(dataSize), static_cast<uint32_t>(frameCount));
    stream.Write(header, headerSize);
    stream.Write(data, dataSize);
    if (pad != 0) {
        const uint8_t zero = 0;
        stream.Write(&zero, 1);
    }
    stream.Write(list.data(), list.size());
}

bool WriteWaveFile(const std::string& fileName, const uint8_t* data, size_t frameCount, int32_t channelCount,
                   int32_t sampleRate, int32_t bits, const std::string& title, const std::string& author,
                   const std::string& comment, const std::function<bool()>& cancelled, TWaveHeader header) {
    TFileStream stream = TFileStream::Create(fileName);
    WriteRiffWave(stream, data, frameCount, channelCount, sampleRate, bits, title, author, comment, header);
    if (cancelled()) {
        return false;  // the stream removes what it wrote
    }
    stream.Commit();
    return true;
}

}  // namespace kv

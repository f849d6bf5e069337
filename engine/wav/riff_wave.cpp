#include "wav/riff_wave.h"

#include "core/byte_order.h"
#include "core/error.h"

#include <cstring>
#include <vector>

namespace kv {
namespace {

constexpr size_t kHeaderSize = 44;

void WriteId(uint8_t* at, const char* id) { std::memcpy(at, id, 4); }

void FillHeader(uint8_t* header, uint32_t riffSize, int32_t channelCount, int32_t sampleRate, int32_t bits,
                uint32_t dataSize) {
    const auto blockAlign = static_cast<uint32_t>(bits / 8 * channelCount);
    WriteId(header + 0, "RIFF");                                              // 4: chunk id
    WriteU32LE(header + 4, riffSize);                                         // 4: size of everything after this
    WriteId(header + 8, "WAVE");                                              // 4: form type
    WriteId(header + 12, "fmt ");                                             // 4: chunk id
    WriteU32LE(header + 16, 16);                                              // 4: fmt chunk size
    WriteU16LE(header + 20, bits == 32 ? 3 : 1);                              // 2: IEEE float or PCM
    WriteU16LE(header + 22, static_cast<uint16_t>(channelCount));             // 2: channels
    WriteU32LE(header + 24, static_cast<uint32_t>(sampleRate));               // 4: frames per second
    WriteU32LE(header + 28, static_cast<uint32_t>(sampleRate) * blockAlign);  // 4: bytes per second
    WriteU16LE(header + 32, static_cast<uint16_t>(blockAlign));               // 2: bytes per frame
    WriteU16LE(header + 34, static_cast<uint16_t>(bits));                     // 2: bits per sample
    WriteId(header + 36, "data");                                             // 4: chunk id
    WriteU32LE(header + 40, dataSize);                                        // 4: sample bytes, without the pad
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

void WriteRiffWave(TFileStream& stream, const uint8_t* data, size_t frameCount, int32_t channelCount,
                   int32_t sampleRate, int32_t bits, const std::string& title, const std::string& author,
                   const std::string& comment) {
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
    const uint64_t riffSize = 36 + static_cast<uint64_t>(dataSize) + pad + list.size();
    if (riffSize > UINT32_MAX) {
        Fail("Impulse too large for a WAV file (%llu bytes)", static_cast<unsigned long long>(riffSize + 8));
    }

    // Every size is known before the first byte, so the file is written front to back without a seek: a pipe
    // gets the same bytes as a file.
    uint8_t header[kHeaderSize];
    FillHeader(header, static_cast<uint32_t>(riffSize), channelCount, sampleRate, bits,
               static_cast<uint32_t>(dataSize));
    stream.Write(header, kHeaderSize);
    stream.Write(data, dataSize);
    if (pad != 0) {
        const uint8_t zero = 0;
        stream.Write(&zero, 1);
    }
    stream.Write(list.data(), list.size());
}

bool WriteWaveFile(const std::string& fileName, const uint8_t* data, size_t frameCount, int32_t channelCount,
                   int32_t sampleRate, int32_t bits, const std::string& title, const std::string& author,
                   const std::string& comment, const std::function<bool()>& cancelled) {
    TFileStream stream = TFileStream::Create(fileName);
    WriteRiffWave(stream, data, frameCount, channelCount, sampleRate, bits, title, author, comment);
    if (cancelled()) {
        return false;  // the stream removes what it wrote
    }
    stream.Commit();
    return true;
}

}  // namespace kv

#include "wav/riff_wave.h"

#include "dsp/ditherer.h"
#include "random/random.h"
#include "support/temp_dir.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes WriteWave(const kvtest::TempDir& folder, const std::string& name, const Bytes& data, size_t frameCount,
                int32_t channelCount, int32_t sampleRate, int32_t bits, const std::string& title = "",
                const std::string& author = "") {
    const std::string fileName = folder.File(name);
    kv::TFileStream stream = kv::TFileStream::Create(fileName);
    kv::WriteRiffWave(stream, data.data(), frameCount, channelCount, sampleRate, bits, title, author);
    stream.Commit();
    return kvtest::ReadAll(fileName);
}

uint32_t U32At(const Bytes& file, size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}
uint32_t U16At(const Bytes& file, size_t at) { return file[at] | file[at + 1] << 8; }
std::string IdAt(const Bytes& file, size_t at) { return std::string(file.begin() + at, file.begin() + at + 4); }

Bytes Pattern(size_t count) {
    Bytes data(count);
    for (size_t i = 0; i < count; ++i) {
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    return data;
}

// The LIST chunk that only names the program.
const Bytes kProgramOnlyList = {'L', 'I', 'S', 'T', 20, 0, 0,   0,   'I', 'N', 'F', 'O', 'O', 'R',
                                'V', 'T', 8,   0,   0,  0, 'K', 'e', 'l', 'v', 'a', 'r', 'a', 0};

TEST(RiffWave, HeaderDescribesEveryBitDepth) {
    struct Case {
        int32_t bits, channelCount, sampleRate;
        size_t frameCount;
        uint32_t formatTag, blockAlign, byteRate;
    };
    const Case cases[] = {
        {8, 2, 44100, 10, 1, 2, 88200},
        {16, 2, 48000, 7, 1, 4, 192000},
        {24, 6, 96000, 5, 1, 18, 1728000},
        {32, 8, 192000, 3, 3, 32, 6144000},
    };
    kvtest::TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const size_t dataSize = c.frameCount * c.blockAlign;
        const Bytes data = Pattern(dataSize);
        const Bytes file = WriteWave(folder, "h.wav", data, c.frameCount, c.channelCount, c.sampleRate, c.bits);
        ASSERT_EQ(file.size(), 44 + dataSize + 28);
        EXPECT_EQ(IdAt(file, 0), "RIFF");
        EXPECT_EQ(U32At(file, 4), file.size() - 8);
        EXPECT_EQ(IdAt(file, 8), "WAVE");
        EXPECT_EQ(IdAt(file, 12), "fmt ");
        EXPECT_EQ(U32At(file, 16), 16u);
        EXPECT_EQ(U16At(file, 20), c.formatTag);
        EXPECT_EQ(U16At(file, 22), static_cast<uint32_t>(c.channelCount));
        EXPECT_EQ(U32At(file, 24), static_cast<uint32_t>(c.sampleRate));
        EXPECT_EQ(U32At(file, 28), c.byteRate);
        EXPECT_EQ(U16At(file, 32), c.blockAlign);
        EXPECT_EQ(U16At(file, 34), static_cast<uint32_t>(c.bits));
        EXPECT_EQ(IdAt(file, 36), "data");
        EXPECT_EQ(U32At(file, 40), dataSize);
        EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 44 + dataSize), data);
        EXPECT_EQ(Bytes(file.begin() + 44 + dataSize, file.end()), kProgramOnlyList);
    }
}

// The extensible header: a 40-byte fmt naming the speaker positions and the sample format by GUID, a fact chunk
// with the frame count, then the same data and LIST chunks; libsndfile reads the layout and every byte back.
TEST(RiffWave, ExtensibleHeaderNamesTheLayoutAndReadsBack) {
    struct Case {
        int32_t bits, channelCount;
        uint32_t channelMask;
        int channelMap[8];  // libsndfile's names of the positions, in file order
    };
    const Case cases[] = {
        {32, 2, 0x3, {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT}},
        {24, 4, 0x33, {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT}},
        {16,
         6,
         0x3F,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT}},
        {32, 3, 0, {}},  // no standard layout for three
    };
    kvtest::TempDir folder;
    constexpr size_t kFrameCount = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channelCount << " channels, " << c.bits << " bits");
        const size_t blockAlign = static_cast<size_t>(c.bits / 8 * c.channelCount);
        const Bytes data = Pattern(kFrameCount * blockAlign);
        const std::string fileName = folder.File("x.wav");
        {
            kv::TFileStream stream = kv::TFileStream::Create(fileName);
            kv::WriteRiffWave(stream, data.data(), kFrameCount, c.channelCount, 48000, c.bits, "", "", "",
                              kv::TWaveHeader::Extensible);
            stream.Commit();
        }
        const Bytes file = kvtest::ReadAll(fileName);
        ASSERT_EQ(file.size(), 80 + data.size() + data.size() % 2 + 28);
        EXPECT_EQ(U32At(file, 4), file.size() - 8);
        EXPECT_EQ(U32At(file, 16), 40u);
        EXPECT_EQ(U16At(file, 20), 0xFFFEu);
        EXPECT_EQ(U16At(file, 36), 22u);
        EXPECT_EQ(U16At(file, 38), static_cast<uint32_t>(c.bits));
        EXPECT_EQ(U32At(file, 40), c.channelMask);
        EXPECT_EQ(U16At(file, 44), c.bits == 32 ? 3u : 1u);
        EXPECT_EQ(IdAt(file, 60), "fact");
        EXPECT_EQ(U32At(file, 68), kFrameCount);
        EXPECT_EQ(IdAt(file, 72), "data");
        EXPECT_EQ(Bytes(file.begin() + 80, file.begin() + 80 + static_cast<long>(data.size())), data);

        SF_INFO info{};
        SNDFILE* sound = sf_open(fileName.c_str(), SFM_READ, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.channels, c.channelCount);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(kFrameCount));
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.bits == 32   ? SF_FORMAT_FLOAT
                                                   : c.bits == 24 ? SF_FORMAT_PCM_24
                                                                  : SF_FORMAT_PCM_16);
        std::vector<int> map(static_cast<size_t>(c.channelCount));
        const bool mapped = sf_command(sound, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                       static_cast<int>(map.size() * sizeof(int))) == SF_TRUE;
        EXPECT_EQ(mapped, c.channelMask != 0);
        if (mapped) {
            EXPECT_EQ(map, std::vector<int>(c.channelMap, c.channelMap + c.channelCount));
        }
        sf_close(sound);
    }
}

TEST(RiffWave, OddDataSizeIsFollowedByACountedPadByte) {
    // 8 bits, 3 channels, 5 frames: 15 data bytes, a zero pad byte, then the LIST chunk.
    kvtest::TempDir folder;
    const Bytes data(15, 0xFF);
    const Bytes file = WriteWave(folder, "odd.wav", data, 5, 3, 44100, 8);
    ASSERT_EQ(file.size(), 44u + 15 + 1 + 28);
    EXPECT_EQ(U32At(file, 40), 15u);
    EXPECT_EQ(file[59], 0);
    EXPECT_EQ(Bytes(file.begin() + 60, file.end()), kProgramOnlyList);
    EXPECT_EQ(U32At(file, 4), 36u + 15 + 1 + 28);
}

TEST(RiffWave, InfoEntriesAreZeroTerminatedAndPaddedToEvenLength) {
    struct Case {
        std::string title, author;
        Bytes list;
    };
    const Case cases[] = {
        // "Hall" has length 5 with its zero byte and takes a pad byte; "Ann B" has length 6 and takes none.
        {"Hall", "Ann B", {'L', 'I', 'S', 'T', 48,  0,   0, 0,   'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5,   0,   0,
                           0,   'H', 'a', 'l', 'l', 0,   0, 'I', 'E', 'N', 'G', 6,   0,   0,   0,   'A', 'n', 'n', ' ',
                           'B', 0,   'O', 'R', 'V', 'T', 8, 0,   0,   0,   'K', 'e', 'l', 'v', 'a', 'r', 'a', 0}},
        {"", "Jo", {'L', 'I', 'S', 'T', 32,  0,   0,   0,   'I', 'N', 'F', 'O', 'I', 'E', 'N', 'G', 3,   0,   0,   0,
                    'J', 'o', 0,   0,   'O', 'R', 'V', 'T', 8,   0,   0,   0,   'K', 'e', 'l', 'v', 'a', 'r', 'a', 0}},
        {"Hall A", "", {'L', 'I', 'S', 'T', 36, 0,   0,   0,   'I', 'N', 'F', 'O', 'I', 'N', 'A',
                        'M', 7,   0,   0,   0,  'H', 'a', 'l', 'l', ' ', 'A', 0,   0,   'O', 'R',
                        'V', 'T', 8,   0,   0,  0,   'K', 'e', 'l', 'v', 'a', 'r', 'a', 0}},
        {"", "", kProgramOnlyList},
    };
    kvtest::TempDir folder;
    const Bytes data(4, 0);
    for (const Case& c : cases) {
        const Bytes file = WriteWave(folder, "info.wav", data, 1, 2, 44100, 16, c.title, c.author);
        EXPECT_EQ(Bytes(file.begin() + 48, file.end()), c.list) << "title \"" << c.title << "\"";
        EXPECT_EQ(U32At(file, 4), file.size() - 8);
    }
}

// One file per sample format, channel count and rate, written as the engine writes impulses: a decaying
// sine per channel, dithered into the interleaved buffer.
struct TWrittenFile {
    std::string fileName;
    int32_t bits, channelCount, sampleRate;
    std::vector<std::vector<double>> channels;
};

class RiffWaveMatrix : public ::testing::Test {
  protected:
    static constexpr size_t kFrames = 101;

    void SetUp() override {
        kv::TRandomNumberGenerator generator(1802, 9373);
        for (int32_t bits : {8, 16, 24, 32}) {
            for (int32_t channelCount = 2; channelCount <= 8; ++channelCount) {
                for (int32_t sampleRate : {44100, 48000, 88200, 96000, 192000}) {
                    TWrittenFile file{folder_.File(std::to_string(bits) + "-" + std::to_string(channelCount) + "-" +
                                                   std::to_string(sampleRate) + ".wav"),
                                      bits,
                                      channelCount,
                                      sampleRate,
                                      {}};
                    Bytes buffer(kFrames * static_cast<size_t>(channelCount * bits / 8));
                    for (int32_t c = 0; c < channelCount; ++c) {
                        std::vector<double> samples(kFrames);
                        for (size_t i = 0; i < kFrames; ++i) {
                            const double t = static_cast<double>(i);
                            samples[i] = 0.99 * std::exp(-t / 40.0) * std::sin(0.1 * (c + 1) * t + 0.5);
                        }
                        kv::TDitherer(bits, channelCount, c).Convert(samples.data(), buffer.data(), kFrames, generator);
                        file.channels.push_back(std::move(samples));
                    }
                    kv::TFileStream stream = kv::TFileStream::Create(file.fileName);
                    kv::WriteRiffWave(stream, buffer.data(), kFrames, channelCount, sampleRate, bits, "Matrix", "Test");
                    stream.Commit();
                    files_.push_back(std::move(file));
                }
            }
        }
    }

    kvtest::TempDir folder_;
    std::vector<TWrittenFile> files_;
};

TEST_F(RiffWaveMatrix, LibsndfileReadsBackFormatAndSamples) {
    const std::map<int32_t, int> subtypes = {
        {8, SF_FORMAT_PCM_U8}, {16, SF_FORMAT_PCM_16}, {24, SF_FORMAT_PCM_24}, {32, SF_FORMAT_FLOAT}};
    for (const TWrittenFile& file : files_) {
        SCOPED_TRACE(file.fileName);
        SF_INFO info{};
        SNDFILE* sound = sf_open(file.fileName.c_str(), SFM_READ, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | subtypes.at(file.bits));
        EXPECT_EQ(info.channels, file.channelCount);
        EXPECT_EQ(info.samplerate, file.sampleRate);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(kFrames));
        const char* title = sf_get_string(sound, SF_STR_TITLE);
        EXPECT_STREQ(title ? title : "<none>", "Matrix");
        std::vector<double> frames(kFrames * static_cast<size_t>(file.channelCount));
        EXPECT_EQ(sf_readf_double(sound, frames.data(), static_cast<sf_count_t>(kFrames)),
                  static_cast<sf_count_t>(kFrames));
        sf_close(sound);
        // libsndfile scales integer codes by 2^(bits-1); the dither and rounding stay within 1.9 steps.
        const double tolerance = file.bits == 32 ? 0.0 : 1.9 / std::ldexp(1.0, file.bits - 1);
        for (size_t i = 0; i < kFrames; ++i) {
            for (int32_t c = 0; c < file.channelCount; ++c) {
                const double written = file.channels[c][i];
                const double expected = file.bits == 32 ? static_cast<float>(written) : written;
                ASSERT_NEAR(frames[i * file.channelCount + c], expected, tolerance)
                    << "frame " << i << ", channel " << c;
            }
        }
    }
}

// The value of "key : value" in one file's block of `sox --i` output.
std::string SoxField(const std::string& block, const std::string& key) {
    const size_t at = block.find(key);
    if (at == std::string::npos) {
        return "<missing " + key + ">";
    }
    const size_t start = block.find(": ", at) + 2;
    return block.substr(start, block.find('\n', start) - start);
}

// `sox --i` on all files at once: one block of fields per file. The float files draw one warning each, since
// their fmt chunk has the 16 bytes of the plain PCM form.
TEST_F(RiffWaveMatrix, SoxAcceptsEveryFile) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sox is not installed";
    }
    const std::string warningsFile = folder_.File("sox-warnings.txt");
    std::string command = "sox --i";
    for (const TWrittenFile& file : files_) {
        command += " '" + file.fileName + "'";
    }
    command += " 2> '" + warningsFile + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    while (const size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) {
        output.append(chunk, got);
    }
    ASSERT_EQ(pclose(pipe), 0) << output;

    const std::vector<uint8_t> warnings = kvtest::ReadAll(warningsFile);
    std::string expectedWarnings;
    for (const TWrittenFile& file : files_) {
        if (file.bits == 32) {
            expectedWarnings += "sox WARN wav: wave header missing extended part of fmt chunk\n";
        }
    }
    EXPECT_EQ(std::string(warnings.begin(), warnings.end()), expectedWarnings);

    const std::map<int32_t, std::string> encodings = {{8, "8-bit Unsigned Integer PCM"},
                                                      {16, "16-bit Signed Integer PCM"},
                                                      {24, "24-bit Signed Integer PCM"},
                                                      {32, "32-bit Floating Point PCM"}};
    const std::string marker = "Input File     : '";
    size_t at = output.find(marker);
    for (const TWrittenFile& file : files_) {
        SCOPED_TRACE(file.fileName);
        ASSERT_NE(at, std::string::npos);
        const size_t next = output.find(marker, at + 1);
        const std::string block = output.substr(at, next - at);
        EXPECT_EQ(block.compare(marker.size(), file.fileName.size(), file.fileName), 0) << block;
        EXPECT_EQ(SoxField(block, "Channels"), std::to_string(file.channelCount));
        EXPECT_EQ(SoxField(block, "Sample Rate"), std::to_string(file.sampleRate));
        EXPECT_NE(SoxField(block, "Duration").find("= 101 samples"), std::string::npos);
        EXPECT_EQ(SoxField(block, "Sample Encoding"), encodings.at(file.bits));
        at = next;
    }
    EXPECT_EQ(at, std::string::npos) << "more blocks than files";
}

}  // namespace

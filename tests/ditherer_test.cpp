#include "dsp/ditherer.h"

#include "core/error.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using kv::TDitherer;
using kv::TRandomNumberGenerator;

constexpr size_t kFrames = 4000;

// Converts `frameCount` copies of x as the only channel and decodes the stored codes (signed for 16 and
// 24 bits, raw bytes for 8 bits).
std::vector<int32_t> ConvertConstant(int32_t bits, double x, size_t frameCount = kFrames) {
    TRandomNumberGenerator generator(1802, 9373);
    const std::vector<double> source(frameCount, x);
    const size_t bytes = static_cast<size_t>(bits / 8);
    std::vector<uint8_t> buffer(frameCount * bytes);
    TDitherer(bits, 1, 0).Convert(source.data(), buffer.data(), frameCount, generator);
    std::vector<int32_t> codes(frameCount);
    for (size_t i = 0; i < frameCount; ++i) {
        const uint8_t* p = &buffer[i * bytes];
        switch (bits) {
            case 8:
                codes[i] = p[0];
                break;
            case 16:
                codes[i] = static_cast<int16_t>(p[0] | p[1] << 8);
                break;
            default:
                codes[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
        }
    }
    return codes;
}

std::set<int32_t> Distinct(const std::vector<int32_t>& codes) { return {codes.begin(), codes.end()}; }

TEST(Ditherer, SilenceDithersToNeighbouringCodes) {
    // The noise stays within +-1.4 lsb and the half-step offset rounds, so only the codes next to zero occur;
    // all three of them do over a few thousand samples.
    EXPECT_EQ(Distinct(ConvertConstant(16, 0.0)), (std::set<int32_t>{-1, 0, 1}));
    EXPECT_EQ(Distinct(ConvertConstant(24, 0.0)), (std::set<int32_t>{-1, 0, 1}));
    EXPECT_EQ(Distinct(ConvertConstant(8, 0.0)), (std::set<int32_t>{127, 128, 129}));
}

TEST(Ditherer, FullScaleAndBeyondClip) {
    struct Case {
        int32_t bits;
        double x;
        std::set<int32_t> codes;
    };
    const Case cases[] = {
        {16, 1.0, {32767}},
        {16, -1.0, {-32768, -32767}},
        {16, 3.0, {32767}},
        {16, -3.0, {-32768}},
        {8, 1.0, {255}},
        {8, -1.0, {0, 1}},
        {8, -5.0, {0}},
        {24, 1.0, {8388607}},
        {24, 2.0, {8388607}},
        {24, -2.0, {-8388608}},
        {24, -1.0, {-8388608, -8388607}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Distinct(ConvertConstant(c.bits, c.x)), c.codes) << c.bits << " bits, x = " << c.x;
    }
}

TEST(Ditherer, TwentyFourBitCodesAreThreeLittleEndianBytes) {
    TRandomNumberGenerator generator(1, 2);
    // Channel 0 sits one step below zero (codes -2, -1 or 0), channel 1 clips high, channel 2 clips low.
    const double lsb = 1.0 / 8388608.0;
    const std::vector<double> low(kFrames, -lsb), high(kFrames, 2.0), clippedLow(kFrames, -2.0);
    std::vector<uint8_t> buffer(kFrames * 9);
    TDitherer(24, 3, 0).Convert(low.data(), buffer.data(), kFrames, generator);
    TDitherer(24, 3, 1).Convert(high.data(), buffer.data(), kFrames, generator);
    TDitherer(24, 3, 2).Convert(clippedLow.data(), buffer.data(), kFrames, generator);
    size_t minusOne = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        const uint8_t* frame = &buffer[i * 9];
        const std::vector<uint8_t> lowBytes(frame, frame + 3);
        ASSERT_TRUE(lowBytes == (std::vector<uint8_t>{0xFE, 0xFF, 0xFF}) ||
                    lowBytes == (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}) ||
                    lowBytes == (std::vector<uint8_t>{0x00, 0x00, 0x00}))
            << "frame " << i;
        minusOne += lowBytes[0] == 0xFF;
        ASSERT_EQ(std::vector<uint8_t>(frame + 3, frame + 6), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F}));
        ASSERT_EQ(std::vector<uint8_t>(frame + 6, frame + 9), (std::vector<uint8_t>{0x00, 0x00, 0x80}));
    }
    EXPECT_GT(minusOne, kFrames / 2);  // -1 is the most likely code
}

TEST(Ditherer, DitherAveragesToTheUnquantisedValue) {
    // A constant a quarter step above zero never reaches code 1 without dither; with it the mean of the
    // codes follows the input (a Gaussian-like dither of 0.3 lsb leaves at most ~0.05 lsb of bias).
    for (double steps : {0.25, -0.6, 3.5}) {
        const std::vector<int32_t> codes = ConvertConstant(16, steps / 32768.0, 20000);
        double mean = 0;
        for (int32_t code : codes) {
            mean += code;
        }
        mean /= static_cast<double>(codes.size());
        EXPECT_NEAR(mean, steps, 0.08) << steps;
    }
}

TEST(Ditherer, DrawsSevenValuesPerIntegerSampleAndNoneForFloat) {
    for (int32_t bits : {8, 16, 24, 32}) {
        TRandomNumberGenerator used(12345, 678), reference(12345, 678);
        const size_t frameCount = 37;
        const std::vector<double> source(frameCount, 0.1);
        std::vector<uint8_t> buffer(frameCount * 4);
        TDitherer(bits, 1, 0).Convert(source.data(), buffer.data(), frameCount, used);
        const size_t draws = bits == 32 ? 0 : 7 * frameCount;
        for (size_t i = 0; i < draws; ++i) {
            reference.Uniform();
        }
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(used.Uniform(), reference.Uniform()) << bits << " bits";
        }
    }
}

TEST(Ditherer, FloatIsNearestSingleWithoutDitherOrClipping) {
    struct Case {
        double x;
        uint32_t bits;
    };
    const Case cases[] = {
        {0.0, 0x00000000},   {1.0, 0x3F800000},
        {-1.0, 0xBF800000},  {0.1, 0x3DCCCCCD},
        {1.5, 0x3FC00000},   {-3.25, 0xC0500000},
        {100.0, 0x42C80000}, {1.0 + 0x1.8p-24, 0x3F800001},  // rounds up to the nearer single, not truncated
    };
    const size_t count = std::size(cases);
    std::vector<double> source;
    for (const Case& c : cases) {
        source.push_back(c.x);
    }
    TRandomNumberGenerator generator(3, 4);
    std::vector<uint8_t> buffer(count * 4);
    TDitherer(32, 1, 0).Convert(source.data(), buffer.data(), count, generator);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t stored = buffer[4 * i] | buffer[4 * i + 1] << 8 | buffer[4 * i + 2] << 16 |
                                static_cast<uint32_t>(buffer[4 * i + 3]) << 24;
        EXPECT_EQ(stored, cases[i].bits) << "x = " << cases[i].x;
    }
}

TEST(Ditherer, WritesOnlyItsOwnInterleavedSlots) {
    // Three float channels with distinct values into a buffer of sentinels, the middle channel left out.
    const size_t frameCount = 5;
    const std::vector<double> first(frameCount, 1.0), last(frameCount, -1.0);
    std::vector<uint8_t> buffer(frameCount * 3 * 4, 0xAA);
    TRandomNumberGenerator generator(5, 6);
    TDitherer(32, 3, 0).Convert(first.data(), buffer.data(), frameCount, generator);
    TDitherer(32, 3, 2).Convert(last.data(), buffer.data(), frameCount, generator);
    for (size_t frame = 0; frame < frameCount; ++frame) {
        const uint8_t* p = &buffer[frame * 12];
        EXPECT_EQ(std::vector<uint8_t>(p, p + 12),
                  (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0x80, 0xBF}))
            << "frame " << frame;
    }
    // The same with 8-bit samples at full scale: code 255 in slot 1 of every frame only.
    std::vector<uint8_t> bytes(frameCount * 3, 0x11);
    TDitherer(8, 3, 1).Convert(first.data(), bytes.data(), frameCount, generator);
    for (size_t frame = 0; frame < frameCount; ++frame) {
        EXPECT_EQ(std::vector<uint8_t>(&bytes[frame * 3], &bytes[frame * 3 + 3]),
                  (std::vector<uint8_t>{0x11, 0xFF, 0x11}));
    }
}

TEST(Ditherer, RejectsUnsupportedBitDepthsAndChannels) {
    struct Case {
        int32_t bits, channelCount, channelIndex;
        const char* message;
    };
    const Case cases[] = {{12, 2, 0, "Unsupported bit depth 12"},
                          {0, 2, 0, "Unsupported bit depth 0"},
                          {16, 2, 2, "Channel 2 outside 0..1"},
                          {16, 2, -1, "Channel -1 outside 0..1"}};
    for (const Case& c : cases) {
        try {
            TDitherer(c.bits, c.channelCount, c.channelIndex);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const kv::EEngineError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace

// Audition: partitioned convolution against direct convolution, channel spreading and the wet/dry mix, the
// generated dry sounds, and the float WAV files the results are written to.
#include "acoustics/audition.h"
#include "acoustics/impulse_signal.h"
#include "support/random_signal.h"
#include "support/temp_dir.h"
#include "support/wav_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using kv::analysis::EAnalysisError;
using kv::analysis::TSignal;

// Full linear convolution by definition, the slow reference for the fast code under test: sample i
// of a and sample j of b add their product at i + j. Neither input may be empty, as the length is
// the sum of both less one; 700 samples by 5 taps give 704.
std::vector<double> DirectConvolution(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            out[i + j] += a[i] * b[j];
        }
    }
    return out;
}

TEST(PartitionedConvolver, EqualsDirectConvolutionBlockByBlock) {
    // Impulses shorter than a block, of whole blocks and ragged; inputs ending inside a block.
    for (const size_t impulseLength : {size_t{5}, size_t{64}, size_t{1000}}) {
        const std::vector<double> impulse = kvtest::RandomSignal(impulseLength, 1);
        const std::vector<double> input = kvtest::RandomSignal(700, 2);
        const std::vector<double> expected = DirectConvolution(input, impulse);
        // The 6 is the base-2 logarithm of the block length, so blocks hold 64 samples. The
        // buffers and steps of 64 below depend on it, which is why a mismatch ends the test at
        // once.
        kv::analysis::TPartitionedConvolver convolver(impulse, 6);
        ASSERT_EQ(convolver.BlockSize(), 64u);
        std::vector<double> block(64), output;
        // The loop runs to the end of the convolution, not of the input, so the impulse's tail is
        // flushed out too. With 1000 taps, 1699 samples are expected and 27 blocks give 1728.
        for (size_t at = 0; at < expected.size(); at += 64) {
            // Starting from zeros pads the block in which the input ends and makes the later
            // blocks silent. Of the 700 samples, the eleventh block holds the last 60 and then 4
            // zeros.
            std::vector<double> chunk(64, 0.0);
            for (size_t i = 0; i < 64 && at + i < input.size(); ++i) {
                chunk[i] = input[at + i];
            }
            // Each call must return the output for the same 64 sample positions it was fed. A
            // convolver that answered one block late would fail the comparison below, which allows
            // no offset.
            convolver.ProcessBlock(chunk.data(), block.data());
            output.insert(output.end(), block.begin(), block.end());
        }
        for (size_t n = 0; n < expected.size(); ++n) {
            ASSERT_NEAR(output[n], expected[n], 1e-11) << impulseLength << " taps, sample " << n;
        }
        // Rounding up to whole blocks leaves samples after the true end, 29 of them for 1000 taps,
        // and these must be silent. With 5 taps the 704 samples fill 11 blocks exactly and this
        // loop does nothing.
        for (size_t n = expected.size(); n < output.size(); ++n) {
            ASSERT_NEAR(output[n], 0.0, 1e-11);
        }
    }
}

TEST(Convolve, SpreadsAMonoDrySoundToEveryImpulseChannelAndMatchesDirectConvolution) {
    const TSignal dry{48000, {kvtest::RandomSignal(3000, 3)}};
    const TSignal impulse{48000, {kvtest::RandomSignal(5000, 4), kvtest::RandomSignal(5000, 5)}};
    // The wet sound is at 0 dB, a gain of 1, and the dry sound at minus infinity dB, a gain of 0.
    // With no peak asked for, the result is the bare convolution and can be compared directly.
    const TSignal wet = kv::analysis::Convolve(dry, impulse, {0.0, -INFINITY, std::nullopt});
    ASSERT_EQ(wet.ChannelCount(), 2);
    EXPECT_EQ(wet.sampleRateHz, 48000);
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> expected = DirectConvolution(dry.channels[0], impulse.channels[c]);
        ASSERT_EQ(wet.channels[c].size(), expected.size());
        for (size_t n = 0; n < expected.size(); ++n) {
            ASSERT_NEAR(wet.channels[c][n], expected[n], 1e-10) << c << " " << n;
        }
    }
}

TEST(Convolve, MixesWetAndDryInDecibelsAndScalesToThePeakAsked) {
    // A unit impulse returns the dry sound as the wet one: out = (10^(-6/20) + 10^(-12/20)) * dry.
    std::vector<double> unit(10, 0.0);
    unit[0] = 1.0;
    const TSignal dry{44100, {{0.5, -0.25, 0.125}, {0.1, 0.2, 0.3}}};
    // Here the roles are reversed: the one impulse channel serves both dry channels. The length is
    // still that of the full convolution, 3 + 10 - 1 = 12 frames, although only the first 3 can be
    // other than zero.
    const TSignal mixed = kv::analysis::Convolve(dry, TSignal{44100, {unit}}, {-6.0, -12.0, std::nullopt});
    ASSERT_EQ(mixed.ChannelCount(), 2);
    ASSERT_EQ(mixed.FrameCount(), 12u);
    const double gain = 0.50118723 + 0.25118864;
    for (int c = 0; c < 2; ++c) {
        for (size_t n = 0; n < 3; ++n) {
            EXPECT_NEAR(mixed.channels[c][n], gain * dry.channels[c][n], 1e-8);
        }
        // Frame 5 lies past the 3 dry frames, where neither the wet nor the dry part may leave
        // anything.
        EXPECT_NEAR(mixed.channels[c][5], 0.0, 1e-12);
    }
    const TSignal scaled = kv::analysis::Convolve(dry, TSignal{44100, {unit}}, {-6.0, -12.0, -1.0});
    EXPECT_NEAR(scaled.channels[0][0], 0.89125094, 1e-8);  // the largest sample, at -1 dBFS
    // Both channels must share one scale factor, found from the largest sample of either. Scaling
    // each channel to its own peak would lift the 0.3 to the same level as the 0.5 and make this
    // ratio 1 instead of 0.6.
    EXPECT_NEAR(scaled.channels[1][2] / scaled.channels[0][0], 0.3 / 0.5, 1e-12);
}

// Streamed from file to file, block by block and partition by partition, the result is the direct convolution
// as floats: dry sounds shorter and longer than a block, impulses shorter than a block and of two partitions
// (blocks stop growing at 2^16), mono and stereo each way, with and without scaling to a peak.
TEST(Convolve, StreamedFromFileToFileEqualsDirectConvolution) {
    struct Case {
        size_t dryFrames;
        int dryChannels;
        size_t impulseFrames;
        int impulseChannels;
        std::optional<double> peakDb;
    };
    const Case cases[] = {
        {700, 1, 100, 1, std::nullopt},
        {20000, 2, 300, 2, std::nullopt},
        {3000, 2, 1000, 1, -1.0},
        {1500, 1, 70000, 2, -6.0},
    };
    kvtest::TempDir dir;
    // Incremented before every use, so no two signals in the whole table are alike and swapped
    // channels or files would show up as a mismatch.
    unsigned seed = 10;
    for (const Case& c : cases) {
        TSignal dry{44100, {}}, impulse{44100, {}};
        for (int channel = 0; channel < c.dryChannels; ++channel) {
            dry.channels.push_back(kvtest::RandomSignal(c.dryFrames, ++seed));
        }
        for (int channel = 0; channel < c.impulseChannels; ++channel) {
            impulse.channels.push_back(kvtest::RandomSignal(c.impulseFrames, ++seed));
        }
        kv::analysis::WriteFloatWav(dir.File("dry.wav"), dry);
        // The file stores floats, so the dry sound is read back and the expected result is built
        // from the rounded samples. Otherwise the rounding of the input would count against the
        // convolution. The impulse is passed in memory and needs no such step.
        const TSignal dryAsRead = kv::analysis::ReadSignalFile(dir.File("dry.wav"));
        kv::analysis::ConvolveFile(dir.File("dry.wav"), impulse, {0.0, -INFINITY, c.peakDb}, dir.File("wet.wav"));
        const TSignal wet = kv::analysis::ReadSignalFile(dir.File("wet.wav"));
        const int channels = std::max(c.dryChannels, c.impulseChannels);
        ASSERT_EQ(wet.ChannelCount(), channels);
        std::vector<std::vector<double>> expected;
        double largest = 0.0;
        for (int channel = 0; channel < channels; ++channel) {
            // A mono side lends its channel 0 to every output channel; otherwise channels pair up
            // by index. This must match how the output gets the larger of the two channel counts.
            expected.push_back(DirectConvolution(dryAsRead.channels[c.dryChannels == 1 ? 0 : channel],
                                                 impulse.channels[c.impulseChannels == 1 ? 0 : channel]));
            for (const double x : expected.back()) {
                largest = std::max(largest, std::abs(x));
            }
        }
        // The largest sample is taken over all channels, so a single factor applies to the whole
        // file. For a peak of -6 dB the factor brings that sample to about 0.501.
        const double scale = c.peakDb ? std::pow(10.0, *c.peakDb / 20.0) / largest : 1.0;
        for (int channel = 0; channel < channels; ++channel) {
            ASSERT_EQ(wet.channels[channel].size(), expected[channel].size());
            for (size_t n = 0; n < expected[channel].size(); ++n) {
                // The tolerance is a millionth of the output's own peak, because the result was
                // stored as floats. A fixed limit would be too strict or too loose depending on
                // the length of the impulse and the scaling.
                ASSERT_NEAR(wet.channels[channel][n], scale * expected[channel][n], 1e-6 * scale * largest)
                    << c.dryFrames << " by " << c.impulseFrames << ", channel " << channel << ", frame " << n;
            }
        }
    }
}

TEST(Convolve, RefusesDifferentRatesAndChannelCountsThatDoNotFit) {
    const TSignal stereo{48000, {{1.0}, {1.0}}};
    // Channel counts fit when they are equal or one side is mono. Three against two is neither,
    // and in the next case a mono sound would fit but has no frames.
    EXPECT_THROW(kv::analysis::Convolve(stereo, TSignal{44100, {{1.0}, {1.0}}}), EAnalysisError);
    EXPECT_THROW(kv::analysis::Convolve(TSignal{48000, {{1.0}, {1.0}, {1.0}}}, stereo), EAnalysisError);
    EXPECT_THROW(kv::analysis::Convolve(TSignal{48000, {{}}}, stereo), EAnalysisError);
}

// Sum of squares from `from` up to but not including `to`, both in seconds. It is not divided by
// the duration, so windows of unequal length compare totals, not mean power. The caller must keep
// `to` within the signal, as the index is not checked.
double Energy(const std::vector<double>& samples, double from, double to, double rate) {
    double energy = 0.0;
    for (size_t n = static_cast<size_t>(from * rate); n < static_cast<size_t>(to * rate); ++n) {
        energy += samples[n] * samples[n];
    }
    return energy;
}

TEST(DrySounds, AreRepeatableAndShapedAsNamed) {
    using kv::analysis::EDrySound;
    const double rate = 48000;
    for (const EDrySound sound : {EDrySound::ClickTrain, EDrySound::SnareBurst, EDrySound::SpokenSweep}) {
        const TSignal signal = kv::analysis::MakeDrySound(sound, rate);
        ASSERT_EQ(signal.ChannelCount(), 1);
        EXPECT_EQ(signal.sampleRateHz, rate);
        // This length also keeps the energy windows below, which reach to 0.61 s, inside the
        // signal.
        EXPECT_GE(signal.DurationSeconds(), 1.5);
        double peak = 0.0;
        for (const double x : signal.channels[0]) {
            peak = std::max(peak, std::abs(x));
        }
        EXPECT_NEAR(peak, 0.5, 1e-12);
        EXPECT_EQ(signal.channels, kv::analysis::MakeDrySound(sound, rate).channels);
    }
    const std::vector<double> clicks = kv::analysis::MakeDrySound(EDrySound::ClickTrain, rate).channels[0];
    // The count uses exact equality, so each of the four clicks must reach precisely 0.5 in one
    // sample. At 48000 Hz, index 24000 in the next check is a click at 0.5 s.
    EXPECT_EQ(std::count(clicks.begin(), clicks.end(), 0.5), 4);
    EXPECT_EQ(clicks[24000], 0.5);
    // A hit rings for a moment and dies away before the next.
    const std::vector<double> snare = kv::analysis::MakeDrySound(EDrySound::SnareBurst, rate).channels[0];
    EXPECT_GT(Energy(snare, 0.0, 0.05, rate), 100 * Energy(snare, 0.45, 0.5, rate));
    // Syllables of 0.3 s with quiet between them.
    const std::vector<double> voice = kv::analysis::MakeDrySound(EDrySound::SpokenSweep, rate).channels[0];
    // The first window is 0.06 s long and the second 0.02 s, so a hundredfold total still means at
    // least about 33 times the mean power.
    EXPECT_GT(Energy(voice, 0.42, 0.48, rate), 100 * Energy(voice, 0.59, 0.61, rate));
    EXPECT_THROW(kv::analysis::MakeDrySound(EDrySound::SnareBurst, 0.0), EAnalysisError);
}

TEST(SignalFiles, FloatWavRoundTripsAndReadsRefuseWhatTheyCannotUse) {
    kvtest::TempDir dir;
    // The values probe the float format: -1.5 lies beyond full scale and must not be clipped, and
    // 1e-6 has no exact float form, so the comparison below goes through a float.
    const TSignal signal{96000, {{0.25, -1.5, 0.0}, {1e-6, 0.5, -0.125}}};
    kv::analysis::WriteFloatWav(dir.File("out.wav"), signal);
    kvtest::WavContent wav;
    ASSERT_TRUE(kvtest::ReadWav(dir.File("out.wav"), wav));
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const TSignal back = kv::analysis::ReadSignalFile(dir.File("out.wav"));
    EXPECT_EQ(back.sampleRateHz, 96000);
    ASSERT_EQ(back.ChannelCount(), 2);
    for (int c = 0; c < 2; ++c) {
        for (size_t n = 0; n < 3; ++n) {
            EXPECT_EQ(back.channels[c][n], static_cast<double>(static_cast<float>(signal.channels[c][n])));
        }
    }

    EXPECT_THROW(kv::analysis::ReadSignalFile(dir.File("missing.wav")), EAnalysisError);
    TSignal nine{44100, std::vector<std::vector<double>>(9, std::vector<double>(4, 0.0))};
    EXPECT_THROW(kv::analysis::WriteFloatWav(dir.File("nine.wav"), nine), EAnalysisError);
    // The library's own writer makes this file, since WriteFloatWav has just been shown to refuse
    // nine channels. That way the refusal on reading is tested on a valid file.
    SF_INFO info{0, 44100, 9, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* file = sf_open(dir.File("nine.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const short frame[9] = {};
    sf_writef_short(file, frame, 1);
    // Closing completes the header and the data on disk, so it has to come before the read.
    sf_close(file);
    try {
        kv::analysis::ReadSignalFile(dir.File("nine.wav"));
        FAIL() << "nine channels were read";
    } catch (const EAnalysisError& error) {
        EXPECT_NE(std::string(error.what()).find("9 channels; 1 to 8 can be read"), std::string::npos);
    }
    EXPECT_THROW(kv::analysis::WriteFloatWav(dir.File("no/such/folder.wav"), signal), EAnalysisError);
}

// A 16-bit stereo WAV written by hand: `heldFrames` of audio (left n, right -n), a data chunk that says
// `declaredBytes`, and the chunks (name, size, body bytes) that follow it.
std::vector<uint8_t> HandWrittenWav(uint32_t heldFrames, uint32_t declaredBytes,
                                    const std::vector<std::pair<std::string, uint32_t>>& trailing) {
    std::vector<uint8_t> bytes;
    // Writes the characters as they are, with no length or padding, so chunk names must be exactly
    // four characters, such as "id3 " with its space.
    const auto text = [&](const std::string& name) { bytes.insert(bytes.end(), name.begin(), name.end()); };
    // RIFF numbers are little-endian: 4000, which is 0x0FA0, becomes the bytes A0 0F 00 00.
    const auto u32 = [&](uint32_t value) {
        for (int byte = 0; byte < 4; ++byte) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * byte)));
        }
    };
    const auto u16 = [&](uint32_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    };
    text("RIFF");
    u32(0xFFFFFFFFu);  // readers go by the data chunk, as for a stream
    text("WAVEfmt ");
    u32(16);
    u16(1);          // PCM
    u16(2);          // channels
    u32(48000);      // frames per second
    u32(48000 * 4);  // bytes per second
    u16(4);          // bytes per frame
    u16(16);         // bits per sample
    text("data");
    // Written as given, even where it disagrees with the frames that follow. At 4 bytes a frame,
    // 1000 frames are truthfully declared as 4000.
    u32(declaredBytes);
    for (uint32_t n = 0; n < heldFrames; ++n) {
        // The remainder keeps the ramp inside the 16-bit range, so left and right are exact
        // negatives of each other and a shift by one sample or a swap of channels is visible.
        u16(n % 30000);
        u16(static_cast<uint16_t>(-static_cast<int32_t>(n % 30000)));
    }
    for (const auto& [name, size] : trailing) {
        text(name);
        u32(size);
        // RIFF chunks start at even offsets, so an odd body gets one pad byte that its size field
        // does not count: 41 is declared and 42 bytes are written.
        bytes.insert(bytes.end(), size + size % 2, 'x');  // bodies of text, as an INFO list holds
    }
    return bytes;
}

// A WAV's audio is where its chunks say: a stream's data ends where the chunks after it begin, and a file cut
// short of its header is refused, naming the shortfall.
TEST(SignalFiles, WavAudioIsReadByTheFilesChunks) {
    kvtest::TempDir dir;
    struct Case {
        const char* name;
        uint32_t heldFrames;
        uint32_t declaredBytes;
        std::vector<std::pair<std::string, uint32_t>> trailing;
        std::string refusal;  // empty: all held frames are read
    };
    const Case cases[] = {
        {"whole, then a list", 1000, 4000, {{"LIST", 26}}, ""},
        {"streamed, then a list", 1000, 0xFFFFFFFFu, {{"LIST", 26}}, ""},
        {"streamed, then a list and tags of odd size", 1000, 0xFFFFFFFFu, {{"LIST", 26}, {"id3 ", 41}}, ""},
        {"streamed to the end", 1000, 0xFFFFFFFFu, {}, ""},
        {"cut short", 12000, 24000 * 4, {}, "the header promises 24000 frames, the file holds 12000 (12000 missing)"},
    };
    for (const Case& c : cases) {
        kvtest::WriteAll(dir.File("in.wav"), HandWrittenWav(c.heldFrames, c.declaredBytes, c.trailing));
        // Both outcomes end up here: a read that succeeds must belong to a case without a refusal,
        // and a thrown error to a case with one.
        try {
            const TSignal signal = kv::analysis::ReadSignalFile(dir.File("in.wav"));
            EXPECT_TRUE(c.refusal.empty()) << c.name;
            // Trailing chunks taken for audio would show here: the list's 8-byte header and
            // 26-byte body would pass for 8 more frames. Stopping on a mismatch also protects the
            // indexing below when too few frames come back.
            ASSERT_EQ(signal.FrameCount(), c.heldFrames) << c.name;
            const size_t last = c.heldFrames - 1;
            // The last frame is checked because it borders on whatever follows the audio. Dividing
            // a 16-bit integer by 32768 is exact in a double, so equality needs no tolerance:
            // frame 999 reads as 999 / 32768.
            EXPECT_EQ(signal.channels[0][last], static_cast<double>(last % 30000) / 32768.0) << c.name;
            EXPECT_EQ(signal.channels[1][last], -static_cast<double>(last % 30000) / 32768.0) << c.name;
        } catch (const EAnalysisError& error) {
            EXPECT_FALSE(c.refusal.empty()) << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
        }
    }
}

}  // namespace

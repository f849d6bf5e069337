// Renders every shipped example at 32 bits and compares a summary of each channel with the recorded one, so
// any change to the acoustics shows up here and must be explained. KV_UPDATE_GOLDEN=1 records anew.
#include "support/temp_dir.h"
#include "support/wav_reader.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// FNV-1a over the samples as the file stores them (single precision).
uint64_t Checksum(const std::vector<double>& samples) {
    uint64_t hash = 1469598103934665603ull;
    for (const double sample : samples) {
        const float value = static_cast<float>(sample);
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        for (const uint8_t byte : bytes) {
            hash = (hash ^ byte) * 1099511628211ull;
        }
    }
    return hash;
}

std::string Summarise(const std::string& source) {
    std::ostringstream summary;
    std::vector<std::filesystem::path> designs;
    for (const auto& entry : std::filesystem::directory_iterator(source + "/tests/data/golden-designs")) {
        if (entry.path().extension() == ".kvd") {
            designs.push_back(entry.path());
        }
    }
    std::sort(designs.begin(), designs.end());
    kvtest::TempDir dir;
    for (const auto& path : designs) {
        TDesignRecord design;
        TErrorRecord error{};
        KV_loadSetup(path.c_str(), &design, &error);
        EXPECT_EQ(error.failed, 0) << path;
        design.bitDepth = 32;
        for (int32_t group = 0; group < KV_MAX_GROUPS; ++group) {
            if (!design.groups[group].used || !design.groups[group].ticked) {
                continue;
            }
            uint8_t cancel = 0;
            KV_process(
                &design, dir.File("render.wav").c_str(), &error, &cancel,
                [](int32_t, int32_t, void*) -> int32_t { return 0; }, nullptr, group);
            EXPECT_EQ(error.failed, 0) << path;
            kvtest::WavContent wav;
            EXPECT_TRUE(kvtest::ReadWav(dir.File("render.wav"), wav));
            for (int c = 0; c < wav.channels; ++c) {
                const std::vector<double>& samples = wav.samples[c];
                double energy = 0.0;
                size_t peak = 0;
                for (size_t n = 0; n < samples.size(); ++n) {
                    energy += samples[n] * samples[n];
                    if (std::fabs(samples[n]) > std::fabs(samples[peak])) {
                        peak = n;
                    }
                }
                char line[256];
                std::snprintf(line, sizeof line, "%s %s ch%d frames=%lld peak=%zu energy=%.9e fnv=%016llx\n",
                              path.filename().c_str(), kv::TextField(design.groups[group].name).c_str(), c,
                              static_cast<long long>(wav.Frames()), peak, energy,
                              static_cast<unsigned long long>(Checksum(samples)));
                summary << line;
            }
        }
    }
    return summary.str();
}

TEST(ExampleRenders, MatchTheRecordedSummaries) {
    const char* source = std::getenv("KV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string goldenFile = std::string(source) + "/tests/data/example_renders.golden";
    const std::string actual = Summarise(source);
    if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(goldenFile) << actual;
        GTEST_SKIP() << "recorded " << goldenFile;
    }
    std::ifstream in(goldenFile);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str());
}

}  // namespace

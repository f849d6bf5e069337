// Damaged files through the loaders and, when they load, through a render: every example design, in its file
// and as a JSON document, and a material file, cut short, with single bits flipped and with random multi-byte
// damage. A refused load leaves the caller's record exactly as it was; a render either fails with a message and writes
// nothing, or writes an impulse of finite samples. The figures are printed and recorded as test properties.
#include "design/design_json.h"
#include "support/engine_calls.h"
#include "support/quick_render.h"
#include "support/temp_dir.h"
#include "support/wav_reader.h"

#include "kv/kv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Which bits are flipped one at a time: every bit of the first `everyBitBytes` bytes, then every `stride`-th bit,
// an odd stride so that each bit position within a byte comes up; and every `cutStride`-th length a file is cut
// to. A render costs far more than a load, and damage past the header mostly lands in the middle of one value,
// so the strides keep the renders to about a thousand.
struct BitFlips {
    size_t everyBitBytes;
    size_t stride;
    size_t cutStride = 1;
};
// The signature, the block header and the first tokens of the stream.
constexpr BitFlips kDesignFlips{32, 29};
// The signature and the used flag; the rest is the slot's fields, stored as they are.
constexpr BitFlips kMaterialFlips{5, 7};
// The format and version keys; a document is some twenty times its file, and most of it is digits of numbers.
constexpr BitFlips kJsonFlips{48, 389, 97};
constexpr int kRandomDamages = 100;

struct Figures {
    int inputs = 0;
    int loadsRefused = 0;
    int rendersRefused = 0;
    int rendersWritten = 0;

    Figures& operator+=(const Figures& other) {
        inputs += other.inputs;
        loadsRefused += other.loadsRefused;
        rendersRefused += other.rendersRefused;
        rendersWritten += other.rendersWritten;
        return *this;
    }
};

void Report(const std::string& what, const Figures& figures) {
    std::printf("%s: %d inputs, %d loads refused, %d renders refused, %d renders written, no crash\n", what.c_str(),
                figures.inputs, figures.loadsRefused, figures.rendersRefused, figures.rendersWritten);
    ::testing::Test::RecordProperty(what + " inputs", figures.inputs);
    ::testing::Test::RecordProperty(what + " loads refused", figures.loadsRefused);
    ::testing::Test::RecordProperty(what + " renders refused", figures.rendersRefused);
    ::testing::Test::RecordProperty(what + " renders written", figures.rendersWritten);
}

// Hands every damaged form of `original` to `tryInput(bytes, description)`: each truncation, each flipped bit
// (as `flips` says) and kRandomDamages random damages drawn from `seed` (half of them bytes scattered over the
// file, half a run of up to 16 bytes). Stops at the first input that failed a check.
template <typename TryInput>
void ForEachDamage(const Bytes& original, BitFlips flips, uint32_t seed, TryInput&& tryInput) {
    for (size_t length = 0; length < original.size() && !::testing::Test::HasFailure(); length += flips.cutStride) {
        tryInput(Bytes(original.begin(), original.begin() + static_cast<ptrdiff_t>(length)),
                 "cut to " + std::to_string(length) + " bytes");
    }
    const size_t bitCount = original.size() * 8;
    for (size_t bit = 0; bit < bitCount && !::testing::Test::HasFailure();
         bit += bit < flips.everyBitBytes * 8 ? 1 : flips.stride) {
        Bytes damaged = original;
        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        tryInput(damaged, "bit " + std::to_string(bit) + " flipped");
    }
    // The engine's raw output, not a distribution, so that the damages are the same with every standard library.
    std::mt19937 random(seed);
    for (int n = 0; n < kRandomDamages && !::testing::Test::HasFailure(); ++n) {
        Bytes damaged = original;
        const size_t count = 2 + random() % 15;
        if (n % 2 == 0) {
            for (size_t i = 0; i < count; ++i) {
                damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
            }
        } else {
            const size_t start = random() % (damaged.size() - count);
            for (size_t i = 0; i < count; ++i) {
                damaged[start + i] = static_cast<uint8_t>(random());
            }
        }
        tryInput(damaged, "random damage " + std::to_string(n) + " of seed " + std::to_string(seed));
    }
}

class CorruptionTest : public ::testing::Test {
  protected:
    std::string Examples() const {
        const char* source = std::getenv("KV_SOURCE_DIR");
        return source != nullptr ? std::string(source) + "/examples" : std::string("examples");
    }

    std::vector<std::filesystem::path> ExampleDesigns() const {
        std::vector<std::filesystem::path> designs;
        for (const auto& entry : std::filesystem::directory_iterator(Examples())) {
            if (entry.path().extension() == ".kvd") {
                designs.push_back(entry.path());
            }
        }
        std::sort(designs.begin(), designs.end());
        return designs;
    }

    static TDesignRecord Load(const std::string& fileName) {
        TDesignRecord design;
        TErrorRecord error{};
        KV_loadSetup(fileName.c_str(), &design, &error);
        EXPECT_EQ(kvtest::MessageOf(error), "") << fileName;
        return design;
    }

    // Renders a loaded design, cut down to a quick render, and checks what comes out.
    void Render(TDesignRecord design, const std::string& description, Figures& figures) {
        kvtest::CapForQuickRender(design);
        const TProcessSettings settings{sizeof(TProcessSettings), 1, KV_SIMD_BEST, 0, 0, nullptr, KV_ENGINE_CLASSIC};
        TErrorRecord error{};
        uint8_t cancel = 0;
        KV_processWith(&design, output_.c_str(), &error, &cancel, nullptr, nullptr, kvtest::GroupToRender(design),
                       &settings);
        if (error.failed) {
            ++figures.rendersRefused;
            EXPECT_NE(kvtest::MessageOf(error), "") << description;
            EXPECT_FALSE(std::filesystem::exists(output_)) << description << ": " << kvtest::MessageOf(error);
            return;
        }
        ++figures.rendersWritten;
        kvtest::WavContent wav;
        ASSERT_TRUE(kvtest::ReadWav(output_, wav)) << description;
        EXPECT_GE(wav.Frames(), 1) << description;
        for (const std::vector<double>& channel : wav.samples) {
            const bool finite = std::all_of(channel.begin(), channel.end(), [](double s) { return std::isfinite(s); });
            EXPECT_TRUE(finite) << description;
        }
        std::filesystem::remove(output_);
    }

    void TryDesign(const Bytes& bytes, const std::string& description, Figures& figures) {
        kvtest::WriteAll(input_, bytes);
        ++figures.inputs;
        kvtest::FillWithPattern(before_);
        std::memcpy(&design_, &before_, sizeof design_);
        TErrorRecord error{};
        KV_loadSetup(input_.c_str(), &design_, &error);
        if (error.failed) {
            ++figures.loadsRefused;
            EXPECT_NE(kvtest::MessageOf(error), "") << description;
            EXPECT_EQ(std::memcmp(&design_, &before_, sizeof design_), 0) << description << ": record changed";
            return;
        }
        Render(design_, description, figures);
    }

    // A damaged JSON document is imported, and rendered when it imports.
    void TryJson(const Bytes& bytes, const std::string& description, Figures& figures) {
        ++figures.inputs;
        kvtest::FillWithPattern(before_);
        std::memcpy(&design_, &before_, sizeof design_);
        const kelvara::TProblems problems = kelvara::ImportDesignJson(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), design_);
        if (!problems.empty()) {
            ++figures.loadsRefused;
            EXPECT_NE(problems.front().message, "") << description;
            EXPECT_EQ(std::memcmp(&design_, &before_, sizeof design_), 0) << description << ": record changed";
            return;
        }
        Render(design_, description, figures);
    }

    // A damaged material goes into `slot` of `design` and renders with it.
    void TryMaterial(const Bytes& bytes, const std::string& description, const TDesignRecord& design, int32_t slot,
                     Figures& figures) {
        kvtest::WriteAll(input_, bytes);
        ++figures.inputs;
        TMaterialSlot before;
        kvtest::FillWithPattern(before);
        TMaterialSlot material = before;
        TErrorRecord error{};
        KV_loadMaterial(input_.c_str(), &material, &error);
        if (error.failed) {
            ++figures.loadsRefused;
            EXPECT_NE(kvtest::MessageOf(error), "") << description;
            EXPECT_EQ(std::memcmp(&material, &before, sizeof material), 0) << description << ": slot changed";
            return;
        }
        TDesignRecord withMaterial = design;
        withMaterial.materials[slot] = material;
        Render(withMaterial, description, figures);
    }

    kvtest::TempDir dir_;
    const std::string input_ = dir_.File("damaged");
    const std::string output_ = dir_.File("render.wav");
    TDesignRecord before_;
    TDesignRecord design_;
};

TEST_F(CorruptionTest, DamagedExampleDesignsAreRefusedOrRenderSoundly) {
    const std::vector<std::filesystem::path> designs = ExampleDesigns();
    ASSERT_FALSE(designs.empty()) << Examples();
    Figures total;
    uint32_t seed = 1;
    for (const std::filesystem::path& path : designs) {
        const Bytes original = kvtest::ReadAll(path.string());
        ASSERT_GT(original.size(), kDesignFlips.everyBitBytes) << path;
        Figures figures;
        ForEachDamage(original, kDesignFlips, seed++, [&](const Bytes& bytes, const std::string& description) {
            TryDesign(bytes, path.filename().string() + ", " + description, figures);
        });
        // The undamaged file loads and renders.
        const int written = figures.rendersWritten;
        TryDesign(original, path.filename().string(), figures);
        EXPECT_EQ(figures.rendersWritten, written + 1) << path;
        Report(path.filename().string(), figures);
        total += figures;
    }
    Report("all designs", total);
}

TEST_F(CorruptionTest, DamagedJsonDesignsAreRefusedOrRenderSoundly) {
    Figures total;
    uint32_t seed = 50;
    for (const std::filesystem::path& path : ExampleDesigns()) {
        const std::string text = kelvara::ExportDesignJson(Load(path.string()));
        const Bytes original(text.begin(), text.end());
        const std::string name = path.stem().string() + ".json";
        Figures figures;
        ForEachDamage(original, kJsonFlips, seed++, [&](const Bytes& bytes, const std::string& description) {
            TryJson(bytes, name + ", " + description, figures);
        });
        const int written = figures.rendersWritten;
        TryJson(original, name, figures);
        EXPECT_EQ(figures.rendersWritten, written + 1) << name;
        Report(name, figures);
        total += figures;
    }
    Report("all JSON designs", total);
}

TEST_F(CorruptionTest, DamagedMaterialFilesAreRefusedOrRenderSoundly) {
    const TDesignRecord design = Load(Examples() + "/concert-hall.kvd");
    // The material of the first wall: whatever damage it takes shows in the render.
    const auto wall = std::find_if(std::begin(design.walls), std::end(design.walls),
                                   [](const TWallSlot& candidate) { return candidate.used != 0; });
    ASSERT_NE(wall, std::end(design.walls));
    const int32_t slot = wall->material;
    const std::string materialFile = dir_.File("material.kvm");
    TErrorRecord error{};
    KV_saveMaterial(materialFile.c_str(), &design.materials[slot], &error);
    ASSERT_EQ(kvtest::MessageOf(error), "");
    const Bytes original = kvtest::ReadAll(materialFile);

    Figures figures;
    ForEachDamage(original, kMaterialFlips, 100, [&](const Bytes& bytes, const std::string& description) {
        TryMaterial(bytes, description, design, slot, figures);
    });
    const int written = figures.rendersWritten;
    TryMaterial(original, "undamaged material", design, slot, figures);
    EXPECT_EQ(figures.rendersWritten, written + 1);
    Report("material", figures);
}

}  // namespace

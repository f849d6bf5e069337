/*
 * Exercises the JSON form of a design record from both sides. Valid records are exported, imported
 * and compared byte for byte with their saved form, while broken documents must give an exact list
 * of problem texts and leave the target record alone. The setter of single fields is checked
 * through the same export, and the summary, the Latin-1 conversion, the JSON schema and the
 * documentation example are held against the code as well. Valid input comes from a sample design,
 * the shipped example files and a seeded generator of random records.
 */
#include "design/design_json.h"

#include "acoustics/absorption.h"
#include "design/design_setter.h"
#include "design/design_summary.h"
#include "design/material_absorption.h"
#include "design/text_encoding.h"
#include "model/octave_bands.h"
#include "support/engine_calls.h"
#include "support/json_schema_check.h"
#include "support/sample_design.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelvara::TJson;

// KV_SOURCE_DIR names the root that holds examples/ and docs/. Without it the current directory is
// taken, so the tests then have to run from that root.
std::filesystem::path SourceDir() {
    const char* source = std::getenv("KV_SOURCE_DIR");
    return source != nullptr ? source : ".";
}

// A missing examples directory makes the iterator throw, which fails the calling test rather than
// giving an empty list.
std::vector<std::filesystem::path> ShippedExamples() {
    std::vector<std::filesystem::path> examples;
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir() / "examples")) {
        if (entry.path().extension() == ".kvd") {
            examples.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting makes the examples run, and fail, in the
    // same order everywhere.
    std::sort(examples.begin(), examples.end());
    return examples;
}

// A load error is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The record is handed back even then, so the caller's own checks may fail as well.
std::unique_ptr<TDesignRecord> LoadDesign(const std::filesystem::path& file) {
    auto design = std::make_unique<TDesignRecord>();
    TErrorRecord error{};
    KV_loadSetup(file.c_str(), design.get(), &error);
    EXPECT_EQ(kvtest::MessageOf(error), "") << file;
    return design;
}

// Turns problems into plain strings, so that a failed comparison prints them readably. Their order
// is kept and therefore counts in each comparison.
std::vector<std::string> Texts(const kelvara::TProblems& problems) {
    std::vector<std::string> texts;
    for (const kelvara::TProblem& problem : problems) {
        texts.push_back(kelvara::ProblemText(problem));
    }
    return texts;
}

// Offset of the first byte where two records differ, or -1.
long FirstDifference(const TDesignRecord& a, const TDesignRecord& b) {
    // Bytes are compared rather than fields, so leftovers behind a text's terminator count, and so
    // does the sign of zero: -0.0 equals 0.0 as a double but differs here.
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    // std::mismatch stops at the end pointer when no byte differs, which is what the next line
    // turns into -1.
    const auto [at, ignored] = std::mismatch(x, x + sizeof a, y);
    return at == x + sizeof a ? -1 : at - x;
}

// Exports `design`, imports the result and expects exactly the saved form of `design`, and the same text when
// exported again.
void ExpectRoundTrip(const TDesignRecord& design, const std::string& what) {
    const std::string text = kelvara::ExportDesignJson(design);
    auto imported = std::make_unique<TDesignRecord>();
    const kelvara::TProblems problems = kelvara::ImportDesignJson(text, *imported);
    // ASSERT returns from this helper alone, so a loop in the calling test goes on with its next
    // design.
    ASSERT_EQ(Texts(problems), std::vector<std::string>{}) << what << "\n" << text;
    // Import cannot bring back leftover bytes that the text does not carry, so the expected record
    // is a copy put into its saved form, not the original itself.
    auto prepared = std::make_unique<TDesignRecord>(design);
    kv::PrepareForSave(*prepared);
    ASSERT_EQ(FirstDifference(*imported, *prepared), -1) << what << "\n" << text;
    // The first text came from the record with its leftovers, this one from a record equal to the
    // saved form. Equal texts show that leftover bytes do not reach the export.
    EXPECT_EQ(kelvara::ExportDesignJson(*imported), text) << what;
}

// Random valid designs, with leftover bytes wherever the record keeps bytes that no reader looks at (free
// slots, reserved areas, text tails, flags other than 1, the editor's counts), which the saved form clears.
class TRandomDesigns {
  public:
    // The engine's numbers are fixed by the standard for a given seed, but the distributions and
    // std::shuffle are left to the library. One seed therefore gives the same designs only with
    // the same standard library.
    explicit TRandomDesigns(uint64_t seed) : random_(seed) {}

    // Fills the whole record with noise and then writes valid values over it. The order matters:
    // materials, groups and vertices are chosen before the emitters and walls that refer to them
    // by slot.
    std::unique_ptr<TDesignRecord> Next() {
        auto design = std::make_unique<TDesignRecord>();
        auto* bytes = reinterpret_cast<uint8_t*>(design.get());
        // Whatever is not overwritten below stays noise. A new field with a limited range has to
        // be set in this method, or the designs stop being valid.
        for (size_t at = 0; at < sizeof *design; ++at) {
            bytes[at] = static_cast<uint8_t>(random_());
        }
        TDesignRecord& d = *design;
        // Int includes both ends, so this covers the empty text and the full 64 characters.
        Text(d.designName, Int(0, 64));
        Text(d.designAuthor, Int(0, 64));
        // Half of the designs get short notes of up to 100 characters, the others anything up to
        // the full field, less one byte for the terminator.
        Text(d.notes, Int(0, 1) == 0 ? Int(0, 100) : Int(0, KV_NOTES_SIZE - 1));
        d.maxTime = Within(0.01, 25.0);
        d.minPower = Within(0.0, 1.0);
        // Sample rates come from a fixed list, since import refuses others such as 22050.
        d.sampleRate = Pick<int32_t>({44100, 48000, 88200, 96000, 192000});
        d.bitDepth = Pick<int32_t>({8, 16, 24, 32});
        d.windowType = Int(0, 5);
        d.windowSize = Pick<int32_t>({10, 20, 30, 60, 80, 100, 120, 150, 180, 200, 250, 300, 400, 500, 600});
        d.airFactor = Within(0.0, 1.0);
        d.scale = Within(0.01, 30.0);
        d.randomSeed = Int(0, 900000000);
        d.density = Int(0, 5);
        d.panning = Within(-1.0, 1.0);
        d.stereoWidth = Within(0.0, 1.0);
        d.syncTail = Int(0, 1);
        d.directLevel = Int(0, 20);
        d.preSilence = static_cast<int16_t>(Int(0, 1));
        d.manualNorm = static_cast<int16_t>(Int(0, 1));
        // This field has no range, so any finite double has to survive the trip.
        d.manualNormDb = AnyFinite();
        d.globalRays = Int(100, 500000);

        // The noise may have marked any slot as used. Clearing the marks first leaves in use just
        // those slots chosen below, while the free ones keep their noise in the other fields.
        for (auto& slot : d.materials) slot.used = 0;
        for (auto& slot : d.groups) slot.used = 0;
        for (auto& slot : d.vertices) slot.used = 0;
        for (auto& slot : d.walls) slot.used = 0;
        for (auto& slot : d.emitters) slot.used = 0;

        // At least one slot is drawn, because a design needs the air material. The slots come in
        // random order and the first gets the air's name, so the air may sit anywhere in the
        // array.
        const std::vector<int32_t> materials = Slots(KV_MAX_MATERIALS, Int(1, KV_MAX_MATERIALS));
        for (size_t k = 0; k < materials.size(); ++k) {
            TMaterialSlot& material = d.materials[materials[k]];
            material.used = Flag(true);
            // Prefixes with the slot number keep names unique in any letter case.
            NamedText(material.name,
                      k == 0 ? KV_AIR_MATERIAL_NAME : std::string("M") + std::to_string(materials[k]) + "-");
            // The lower bound is 10^(-0.05 * 2) = 10^-0.1, about 0.794, well inside the 0..1 that
            // import accepts.
            material.sustain = Within(std::pow(10.0, -0.05 * 2.0 * 1000 / 1000.0), 1.0);
            material.reflectionCone = Within(0.0, std::numbers::pi / 2);
            for (int band = 0; band < KV_BAND_COUNT; ++band) {
                // Here the lower bound is 10^(-0.05 * 6) = 10^-0.3, about 0.501.
                material.bandGain[band] = Within(std::pow(10.0, -0.05 * 6.0 * 1000 / 1000.0), 1.0);
            }
            // The accurate engine's coefficients: each given (in 1/10000, plus one) or not (0).
            for (int band = 0; band < KV_OCTAVE_COUNT; ++band) {
                // The first factor decides whether the coefficient is given at all. The added one
                // keeps a given zero apart from a missing value: 0 is stored as 1, 0.26 as 2601,
                // and a stored 0 means not given.
                material.octaveAbsorption[band] = static_cast<uint16_t>(Int(0, 1) * Int(1, KV_COEFFICIENT_SCALE + 1));
            }
            material.scattering = static_cast<uint16_t>(Int(0, 1) * Int(1, KV_COEFFICIENT_SCALE + 1));
            material.airClimate = static_cast<uint8_t>(Int(0, 1));
            // Without a climate the temperature and humidity keep the noise of the fill, so the
            // round trip also meets records with leftovers there.
            if (material.airClimate != 0) {
                // Temperature and humidity are whole hundredths: -2000 to 5000 matches the -20..50
                // degrees the setter accepts, and 0 to 10000 is 0 to 100 percent.
                material.airTemperature = static_cast<int16_t>(Int(-2000, 5000));
                material.airHumidity = static_cast<uint16_t>(Int(0, 10000));
            }
            // The top byte stays zero, because the "#rrggbb" form of the export has no place for
            // it.
            material.colour = Int(0, 0xFFFFFF);
        }
        // Draws from one slot fewer than there are and then moves each up by one, so slot 0 cannot
        // come up here. It is appended afterwards, since every design must have the default group
        // in slot 0.
        std::vector<int32_t> groups = Slots(KV_MAX_GROUPS - 1, Int(0, 8));
        for (int32_t& slot : groups) {
            ++slot;
        }
        groups.push_back(0);
        for (const int32_t slot : groups) {
            TGroupSlot& group = d.groups[slot];
            group.used = Flag(true);
            NamedText(group.name, slot == 0 ? KV_DEFAULT_GROUP_NAME : std::string("G") + std::to_string(slot) + "-");
            // Any 32-bit value may stand here, although the text shows just true or false; the
            // saved form has to reduce it to match.
            group.ticked = static_cast<int32_t>(random_());
        }

        // Each emitter stands on a vertex of its own; walls join the other vertices, each pair at most once.
        std::vector<int32_t> vertices = Slots(KV_MAX_VERTICES, Int(0, KV_MAX_VERTICES));
        // Each vertex starts without an emitter, marked by -1, and at any finite position, as
        // coordinates have no range.
        for (const int32_t slot : vertices) {
            d.vertices[slot] = TVertexSlot{Flag(true), -1, AnyFinite(), AnyFinite()};
        }
        // Each emitter uses up one vertex, so there cannot be more of them than vertices. With 3
        // vertices and a draw of 10 there are 3 emitters, and nothing is left for walls.
        const int emitterCount = std::min<int>(Int(0, KV_MAX_EMITTERS), static_cast<int>(vertices.size()));
        const std::vector<int32_t> emitters = Slots(KV_MAX_EMITTERS, emitterCount);
        for (const int32_t slot : emitters) {
            TEmitterSlot& emitter = d.emitters[slot];
            emitter.used = Flag(true);
            // Taking the vertex out of the list keeps the walls below from ending on it, which
            // import would refuse.
            emitter.vertex = vertices.back();
            vertices.pop_back();
            // The link has to agree in both directions. An exported vertex shows just slot, x and
            // y, so this half of it does not appear in the text.
            d.vertices[emitter.vertex].emitter = slot;
            // Drawn from the slots in use, which include at least the default group, so the list
            // is not empty.
            emitter.group = groups[Index(groups.size())];
            emitter.angle = Within(0.0, 2 * std::numbers::pi);
            emitter.cone = Within(0.0, 2 * std::numbers::pi);
            emitter.power = Within(0.0, 1.0);
            emitter.rayCount = Int(10, 1000000);
            emitter.useGlobalRays = Flag(Int(0, 1) == 1);
            emitter.randomEmit = Flag(Int(0, 1) == 1);
        }
        // The emitters may have taken every vertex. Drawing an index from an empty list would ask
        // Int for the range 0 to -1, which is not allowed, so such a design gets no walls.
        const std::vector<int32_t> walls = vertices.empty() ? std::vector<int32_t>{} : Slots(KV_MAX_WALLS, Int(0, 150));
        for (const int32_t slot : walls) {
            // Both ends are drawn independently, so a wall may start and end on the same vertex,
            // and import has to accept that too.
            const int32_t a = vertices[Index(vertices.size())];
            const int32_t b = vertices[Index(vertices.size())];
            // Import treats A to B and B to A as the same pair, so both directions are compared.
            // Free slots are skipped because their noise could match by chance.
            const bool taken = std::any_of(std::begin(d.walls), std::end(d.walls), [&](const TWallSlot& wall) {
                return wall.used &&
                       ((wall.vertexA == a && wall.vertexB == b) || (wall.vertexA == b && wall.vertexB == a));
            });
            if (taken) {
                // The slot is given up without another try, so a design may hold fewer walls than
                // were drawn; with few vertices it often does.
                continue;
            }
            TWallSlot& wall = d.walls[slot];
            wall.used = Flag(true);
            wall.vertexA = a;
            wall.vertexB = b;
            // Drawn from all materials in use, the air among them.
            wall.material = materials[Index(materials.size())];
            wall.transparent = Flag(Int(0, 1) == 1);
            wall.recepting = Flag(Int(0, 1) == 1);
            wall.channel = Int(0, 7);
            wall.mix = Within(0.0, 1.0);
            wall.pattern = Int(0, 4);
        }
        return design;
    }

  private:
    // Both ends are included, and low must not be above high.
    int32_t Int(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }
    // The count must be at least 1; zero would give the empty range 0 to -1.
    size_t Index(size_t count) { return static_cast<size_t>(Int(0, static_cast<int32_t>(count) - 1)); }

    template <typename T>
    T Pick(std::initializer_list<T> values) {
        // std::initializer_list has no index operator, but begin() is a pointer into its array.
        return values.begin()[Index(values.size())];
    }

    // Any byte but zero is true; the saved form keeps 1.
    uint8_t Flag(bool on) { return on ? static_cast<uint8_t>(Int(1, 255)) : 0; }

    // `count` distinct slots of `slotCount`, in random order.
    std::vector<int32_t> Slots(int32_t slotCount, int count) {
        // Numbers the slots, shuffles them and keeps the front, so no slot comes up twice: with 4
        // slots and a count of 2, {0, 1, 2, 3} may become {2, 0, 3, 1} and then {2, 0}.
        std::vector<int32_t> slots(static_cast<size_t>(slotCount));
        for (int32_t slot = 0; slot < slotCount; ++slot) {
            slots[static_cast<size_t>(slot)] = slot;
        }
        std::shuffle(slots.begin(), slots.end(), random_);
        // The smaller number is taken because resizing beyond slotCount would append zeros, that
        // is, repeat slot 0.
        slots.resize(static_cast<size_t>(std::min(count, slotCount)));
        return slots;
    }

    // The ends of the range, their neighbours inside, the smallest values above zero and below, or any value
    // between, with all 53 bits of it in use.
    double Within(double low, double high) {
        // Cases 0 to 3 take one draw in six each and the default gets 4 and 5, so a third of the
        // values lie somewhere in the range and the rest at its edges.
        switch (Int(0, 5)) {
            case 0:
                return low;
            case 1:
                return high;
            case 2:
                return std::nextafter(low, high);
            case 3:
                // A range that holds zero gives -0.0 or the smallest positive double, both hard to
                // write and read back. -0.0 is within 0..1 because it compares equal to zero. A
                // range without zero, such as 0.01..25, gives the double just below its upper end
                // instead.
                return low <= 0.0 && high >= 0.0 ? (Int(0, 1) == 0 ? -0.0 : std::numeric_limits<double>::denorm_min())
                                                 : std::nextafter(high, low);
            default:
                // Rounding in the sum can carry the result slightly past an end, so it is clamped
                // back.
                return std::clamp(low + (high - low) * std::uniform_real_distribution<double>(0.0, 1.0)(random_), low,
                                  high);
        }
    }

    // Takes 64 random bits as a double, which reaches very large and very small magnitudes alike.
    // Infinities and NaN, about one draw in 2048, are thrown away and drawn again.
    double AnyFinite() {
        for (;;) {
            const uint64_t bits = random_();
            double value;
            // Copying the bytes is the defined way to read an integer's bits as a double; a
            // pointer cast would break the aliasing rules.
            std::memcpy(&value, &bits, sizeof value);
            if (std::isfinite(value)) {
                return value;
            }
        }
    }

    // `length` random non-zero bytes (any Latin-1 character), a terminator, and leftover bytes after it.
    template <size_t N>
    void Text(char (&field)[N], int length) {
        for (int at = 0; at < length; ++at) {
            // Zero is left out because it would end the text early.
            field[at] = static_cast<char>(Int(1, 255));
        }
        // The length must be below N, or the terminator would land outside the field. Callers pass
        // at most 64 or the field's size less one.
        field[length] = 0;
    }

    template <size_t N>
    void NamedText(char (&field)[N], const std::string& prefix) {
        // A leading '*' marks the two names that must stand exactly as they are, the air's and the
        // default group's. They get no random characters after them.
        const bool fixed = prefix.front() == '*';
        // Other names run from the bare prefix up to 64 characters. The dash ends the slot number,
        // so "M1-" followed by random characters cannot become a name that starts with "M12-".
        const int length = fixed ? static_cast<int>(prefix.size()) : Int(static_cast<int>(prefix.size()), 64);
        Text(field, length);
        // The prefix goes in after the random text. It is no longer than the chosen length, so the
        // terminator stays.
        std::memcpy(field, prefix.data(), prefix.size());
    }

    // All draws share this engine, so adding, removing or reordering one changes every later value
    // of the same seed.
    std::mt19937_64 random_;
};

TEST(DesignJson, ShippedExamplesComeBackAsTheySave) {
    const std::vector<std::filesystem::path> examples = ShippedExamples();
    // The loop would pass without testing anything if the examples were not found, so a minimum
    // number is required first.
    ASSERT_GE(examples.size(), 3u);
    for (const std::filesystem::path& example : examples) {
        ExpectRoundTrip(*LoadDesign(example), example.filename().string());
    }
}

TEST(DesignJson, RandomDesignsComeBackAsTheySave) {
    // The fixed seed makes a failure repeatable. The designs follow one another from a single
    // engine, so the design of a reported round is reached by generating the earlier ones again.
    TRandomDesigns designs(20260514);
    for (int round = 0; round < 300; ++round) {
        ExpectRoundTrip(*designs.Next(), "random design " + std::to_string(round));
    }
}

TEST(DesignJson, NumbersAreShortestAndReadBackAsDoubles) {
    TDesignRecord design = kvtest::SampleDesign();
    // The values are chosen for their spelling: a negative zero, a fraction without an exact
    // binary form, a whole number in a floating field, the smallest positive double and one that
    // needs an exponent.
    design.walls[0].mix = -0.0;
    design.walls[1].mix = 0.1;
    design.walls[2].mix = 1.0;
    design.minPower = std::numeric_limits<double>::denorm_min();
    design.manualNormDb = 1e22;
    const std::string text = kelvara::ExportDesignJson(design);
    // The comma in each search text pins the end of the number, so 0.1 written with further digits
    // would not match.
    EXPECT_NE(text.find("\"mix\": -0.0,"), std::string::npos);
    EXPECT_NE(text.find("\"mix\": 0.1,"), std::string::npos);
    EXPECT_NE(text.find("\"mix\": 1.0,"), std::string::npos);
    EXPECT_NE(text.find("\"minPower\": 5e-324,"), std::string::npos);
    EXPECT_NE(text.find("\"manualNormDb\": 1e+22,"), std::string::npos);
    // A whole-number field is written without a fraction, unlike the 1.0 of mix above.
    EXPECT_NE(text.find("\"rayCount\": 1000,"), std::string::npos);
    ExpectRoundTrip(design, "special numbers");
}

TEST(DesignJson, ExportListsOneObjectPerLine) {
    const std::string text = kelvara::ExportDesignJson(kvtest::SampleDesign());
    // rfind with position 0 can match just at the start of the text, so this checks the beginning
    // without searching the rest.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"kelvara-design\",\n  \"version\": 1,\n  \"designName\": ", 0), 0u) << text;
    EXPECT_NE(text.find("\n  \"vertices\": [\n    {\"slot\": 0, \"x\": -5.0, \"y\": -4.0},\n"
                        "    {\"slot\": 1, \"x\": 5.0, \"y\": -4.0},\n"),
              std::string::npos)
        << text;
    // Vertices and material are given by slot number, channel and pattern by name, and the flags
    // as true or false.
    EXPECT_NE(
        text.find("    {\"slot\": 1, \"vertexA\": 1, \"vertexB\": 2, \"material\": 1, \"transparent\": false, "
                  "\"recepting\": true, \"channel\": \"Left\", \"mix\": 1.0, \"pattern\": \"Omnidirectional\"},\n"),
        std::string::npos)
        << text;
    // Red is the lowest byte of the stored colour: read from the bottom, 0x99, 0x66 and 0x33 give
    // #996633.
    EXPECT_NE(text.find("\"colour\": \"#996633\""), std::string::npos) << text;  // stored 0x00336699
    EXPECT_EQ(text.back(), '\n');
}

// One invalid document: the sample design's export, edited.
struct TInvalidCase {
    // Names the case in failure messages, because the loop over the table shows no other sign of
    // which row failed.
    const char* what;
    std::function<std::string(std::string)> edit;
    // The complete expected list in its order; a further problem fails the case just as a missing
    // one does.
    std::vector<std::string> problems;
};

// Wraps an edit of the parsed document as an edit of its text. A parsed object holds a key once
// and its numbers are already read, so repeated fields and overflowing literals cannot be made
// this way and use Replaced.
std::function<std::string(std::string)> Edited(std::function<void(TJson&)> edit) {
    return [edit](std::string text) {
        TJson document = TJson::parse(text);
        edit(document);
        return document.dump();
    };
}

// Replaces the `nth` (from 0) occurrence of `from` in the text.
std::function<std::string(std::string)> Replaced(std::string from, std::string to, int nth = 0) {
    // Captures by value, because the returned function outlives the call that made it.
    return [=](std::string text) {
        size_t at = text.find(from);
        for (int skipped = 0; skipped < nth && at != std::string::npos; ++skipped) {
            // The search goes on one character after the last hit. With nth = 2, the text
            // "\"mix\": 1.0" is skipped twice and the third one, in walls[2], is replaced.
            at = text.find(from, at + 1);
        }
        // If the export's wording changes and the text is no longer found, the failure names the
        // missing text; the document then goes on unedited.
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
}

TEST(DesignJson, ImportReportsEveryProblemAtItsPath) {
    // Shared by the case of the misspelt field and the one with several problems.
    const std::string aWall =
        "walls[0].mixx: unknown field; a wall has slot, vertexA, vertexB, material, transparent, "
        "recepting, channel, mix, pattern";
    const TInvalidCase cases[] = {
        {"material reference",
         Edited([](TJson& d) { d["walls"][1]["material"] = 7; }),
         {"walls[1].material: no material with slot 7"}},
        {"vertex reference",
         Edited([](TJson& d) { d["walls"][0]["vertexA"] = 99; }),
         {"walls[0].vertexA: no vertex with slot 99"}},
        {"reference that is no number, alone",
         Edited([](TJson& d) { d["emitters"][0]["vertex"] = "four"; }),
         {"emitters[0].vertex: \"four\" is not a slot number"}},
        {"group reference",
         Edited([](TJson& d) { d["emitters"][0]["group"] = 5; }),
         {"emitters[0].group: no group with slot 5"}},
        {"slot beyond the array",
         Edited([](TJson& d) { d["walls"][0]["slot"] = 150; }),
         {"walls[0].slot: 150 is outside 0..149"}},
        {"slot given twice",
         Edited([](TJson& d) { d["walls"][1]["slot"] = 0; }),
         {"walls[1].slot: slot 0 is already taken by walls[0]"}},
        {"more vertices than slots",
         Edited([](TJson& d) {
             // The loop includes KV_MAX_VERTICES and so makes 201 vertices in slots 0 to 200. The
             // last breaks two rules, the count and the slot range, and both are expected. Slots
             // used by walls and emitters still exist, so no reference problem joins them.
             d["vertices"] = TJson::array();
             for (int slot = 0; slot <= KV_MAX_VERTICES; ++slot) {
                 d["vertices"].push_back({{"slot", slot}, {"x", slot}, {"y", 0.0}});
             }
         }),
         {"vertices: 201 vertices, more than the 200 a design holds", "vertices[200].slot: 200 is outside 0..199"}},
        {"name too long",
         Edited([](TJson& d) { d["designName"] = std::string(65, 'x'); }),
         {"designName: 65 characters, more than the 64 the design keeps"}},
        {"notes too long",
         Edited([](TJson& d) { d["notes"] = std::string(KV_NOTES_SIZE, 'n'); }),
         {"notes: 4096 characters, more than the 4095 the design keeps"}},
        {"character beyond Latin-1",
         Edited([](TJson& d) { d["designAuthor"] = "\xce\xa9"; }),
         {"designAuthor: the text holds U+03A9, which is not a Latin-1 character (U+0001..U+00FF)"}},
        {"zero character",
         Edited([](TJson& d) { d["groups"][0]["name"] = std::string("** Default **\0x", 15); }),
         {"groups[0].name: the text holds U+0000, which would end the text"}},
        {"no number (JSON's NaN)", Edited([](TJson& d) { d["maxTime"] = nullptr; }), {"maxTime: null is not a number"}},
        {"infinity",
         Replaced("\"maxTime\": 0.5", "\"maxTime\": 1e400"),
         {"not a JSON document: number overflow parsing '1e400'"}},
        {"above the range", Edited([](TJson& d) { d["maxTime"] = 30; }), {"maxTime: 30 is outside 0.01..25 (seconds)"}},
        {"negative sustain",
         Edited([](TJson& d) { d["materials"][1]["sustain"] = -0.5; }),
         {"materials[1].sustain: -0.5 is outside 0..1 (linear)"}},
        {"band gain above 0 dB",
         Edited([](TJson& d) { d["materials"][1]["bandGain"][7] = 1.5; }),
         {"materials[1].bandGain[7]: 1.5 is outside 0..1 (linear)"}},
        {"absorption beside sustain and band gains",
         Edited([](TJson& d) { d["materials"][1]["absorption"] = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}; }),
         {"materials[1].sustain: give absorption, or sustain and bandGain, not both",
          "materials[1].bandGain: give absorption, or sustain and bandGain, not both"}},
        {"absorption of five octaves",
         Edited([](TJson& d) {
             // Sustain and band gains have to go first, or the rule against giving both forms
             // would be reported too.
             d["materials"][1].erase("sustain");
             d["materials"][1].erase("bandGain");
             d["materials"][1]["absorption"] = {0.1, 0.1, 0.1, 0.1, 0.1};
         }),
         {"materials[1].absorption: must be an array of 6 coefficients from 0 to 1, for 125, 250, 500, 1000, 2000 "
          "and 4000 Hz, or of 8, from 63 Hz to 8 kHz"}},
        {"absorption above 1",
         Edited([](TJson& d) {
             // Again the other form is removed, so that the sixth coefficient is the one thing
             // wrong and is reported at index 5.
             d["materials"][1].erase("sustain");
             d["materials"][1].erase("bandGain");
             d["materials"][1]["absorption"] = {0.1, 0.1, 0.1, 0.1, 0.1, 1.5};
         }),
         {"materials[1].absorption[5]: 1.5 is outside 0..1"}},
        {"seven band gains",
         Edited([](TJson& d) { d["materials"][1]["bandGain"].erase(7); }),
         {"materials[1].bandGain: must be an array of 8 values"}},
        {"part of a ray",
         Edited([](TJson& d) { d["emitters"][0]["rayCount"] = 2.5; }),
         {"emitters[0].rayCount: 2.5 is not a whole number"}},
        {"sample rate not offered",
         Edited([](TJson& d) { d["sampleRate"] = 22050; }),
         {"sampleRate: 22050 is not one of 44100, 48000, 88200, 96000, 192000"}},
        {"unknown pattern",
         Edited([](TJson& d) { d["walls"][0]["pattern"] = "Figure8"; }),
         {"walls[0].pattern: \"Figure8\" is not one of Omnidirectional, Subcardioid, Cardioid, Hypercardioid, "
          "Bidirectional"}},
        {"switch neither on nor off",
         Edited([](TJson& d) { d["syncTail"] = 2; }),
         {"syncTail: 2 is not true or false"}},
        {"colour by name",
         Edited([](TJson& d) { d["materials"][1]["colour"] = "red"; }),
         {"materials[1].colour: \"red\" is not a colour of the form \"#rrggbb\""}},
        {"material names differing in case",
         Edited([](TJson& d) { d["materials"][1]["name"] = "** air **"; }),
         {"materials[0].name: \"** AIR **\" is also the name of materials[1]",
          "materials[1].name: \"** air **\" is also the name of materials[0]"}},
        {"group names differing in a Latin-1 letter's case",
         Edited([](TJson& d) {
             // The two names differ in the case of u umlaut as well as of plain letters, so
             // folding ASCII letters alone would not find the clash.
             d["groups"].push_back({{"slot", 1}, {"name", "B\xc3\xbchne"}, {"ticked", false}});
             d["groups"].push_back({{"slot", 2}, {"name", "B\xc3\x9cHNE"}, {"ticked", false}});
         }),
         {"groups[1].name: \"B\xc3\xbchne\" is also the name of groups[2]",
          "groups[2].name: \"B\xc3\x9cHNE\" is also the name of groups[1]"}},
        {"empty group name",
         Edited([](TJson& d) {
             // The group goes into slot 3 but is reported as groups[1]: import's paths count
             // positions in the array, not slot numbers.
             d["groups"].push_back({{"slot", 3}, {"name", ""}, {"ticked", true}});
         }),
         {"groups[1].name: a group needs a name"}},
        {"no air material",
         Edited([](TJson& d) { d["materials"][0]["name"] = "Air"; }),
         {"materials: no air material: one material must be named \"** AIR **\""}},
        {"default group renamed",
         Edited([](TJson& d) { d["groups"][0]["name"] = "Main"; }),
         {"groups[0].name: group slot 0 is the default group, named \"** Default **\""}},
        {"no default group",
         Edited([](TJson& d) { d["groups"] = TJson::array(); }),
         {"emitters[0].group: no group with slot 0",
          "groups: no group in slot 0, the default group \"** Default **\""}},
        {"emitter on a wall's end",
         Edited([](TJson& d) { d["emitters"][0]["vertex"] = 0; }),
         {"walls[0].vertexA: vertex 0 carries emitters[0]; a wall cannot end there",
          "walls[3].vertexB: vertex 0 carries emitters[0]; a wall cannot end there",
          "emitters[0].vertex: vertex 0 is an end of walls[0]; an emitter stands on a vertex of its own",
          "emitters[0].vertex: vertex 0 is an end of walls[3]; an emitter stands on a vertex of its own"}},
        {"two walls between the same vertices",
         Edited([](TJson& d) {
             // Wall 0 joins vertices 0 and 1, so 1 to 0 is the same pair in reverse. Both walls
             // are expected in the report, each naming the other.
             d["walls"][1]["vertexA"] = 1;
             d["walls"][1]["vertexB"] = 0;
         }),
         {"walls[0]: joins the same vertices as walls[1]", "walls[1]: joins the same vertices as walls[0]"}},
        {"misspelt field", Edited([](TJson& d) { d["walls"][0]["mixx"] = 1; }), {aWall}},
        {"misspelt design field", Edited([](TJson& d) { d["maxtime"] = 1; }), {"maxtime: unknown field"}},
        {"missing field", Edited([](TJson& d) { d["walls"][0].erase("mix"); }), {"walls[0].mix: missing"}},
        {"missing array", Edited([](TJson& d) { d.erase("emitters"); }), {"emitters: missing"}},
        {"wall that is no object", Edited([](TJson& d) { d["walls"][2] = 5; }), {"walls[2]: 5 is not an object"}},
        {"several problems at once",
         Edited([](TJson& d) {
             // The edits break walls[1] before walls[0], yet walls[0] is expected first, so the
             // report does not follow the order of the edits.
             d["maxTime"] = 30;
             d["walls"][1]["material"] = 7;
             d["walls"][0]["mixx"] = 1;
         }),
         {"maxTime: 30 is outside 0.01..25 (seconds)", aWall, "walls[1].material: no material with slot 7"}},
        {"design field given twice",
         Replaced("\"maxTime\": 0.5", "\"maxTime\": 0.5, \"maxTime\": 0.7"),
         {"maxTime: given twice"}},
        {"wall field given twice",
         Replaced("\"mix\": 1.0", "\"mix\": 1.0, \"mix\": 1.0", 2),
         {"walls[2].mix: given twice"}},
        {"another kind of document",
         Edited([](TJson& d) { d["format"] = "kelvara-report"; }),
         {"format: \"kelvara-report\" is another format; a design document has \"format\": \"kelvara-design\""}},
        {"a later version",
         Edited([](TJson& d) { d["version"] = 2; }),
         {"version: 2 is not supported; this program reads version 1"}},
        {"not an object",
         [](std::string) { return std::string("[1]"); },
         {"not a design: the document is not a JSON object"}},
        {"not JSON",
         [](std::string) { return std::string("{"); },
         {"not a JSON document: parse error at line 1, column 2: syntax error while parsing object key - unexpected "
          "end of input; expected string literal"}},
    };
    const std::string exported = kelvara::ExportDesignJson(kvtest::SampleDesign());
    for (const TInvalidCase& invalid : cases) {
        TDesignRecord design;
        // A pattern other than zero makes any write to the record visible, even one that clears a
        // field.
        std::memset(&design, 0x5A, sizeof design);
        const TDesignRecord before = design;
        EXPECT_EQ(Texts(kelvara::ImportDesignJson(invalid.edit(exported), design)), invalid.problems) << invalid.what;
        // Import has to be all or nothing: a document with a problem must not leave part of itself
        // in the record.
        EXPECT_EQ(FirstDifference(design, before), -1) << invalid.what << ": a refused import changed the design";
    }
}

TEST(TextEncoding, EveryByteSurvivesTheWayThroughUtf8) {
    std::string every;
    // Starts at 1 because a zero byte would end a text and has no place in one.
    for (int byte = 1; byte < 256; ++byte) {
        every += static_cast<char>(byte);
    }
    const std::string utf8 = kelvara::Latin1ToUtf8(every);
    // Bytes 1 to 127 stay single and 128 to 255 become two bytes each: 127 + 256 = 383.
    EXPECT_EQ(utf8.size(), 127u + 2 * 128u);
    // std::get throws if the conversion was refused, so a refusal fails the test here.
    EXPECT_EQ(std::get<std::string>(kelvara::Utf8ToLatin1(utf8)), every);

    struct TCase {
        const char* latin1;
        const char* utf8;
    };
    // 0xE9 splits into its top two bits and lower six: 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The
    // pair 0x80 and 0x9F shows that these bytes map to U+0080 and U+009F, not to the printable
    // characters of Windows code page 1252.
    for (const TCase& pair : {TCase{"caf\xe9", "caf\xc3\xa9"}, TCase{"\x80\x9f", "\xc2\x80\xc2\x9f"},
                              TCase{"\xff", "\xc3\xbf"}, TCase{"", ""}}) {
        EXPECT_EQ(kelvara::Latin1ToUtf8(pair.latin1), pair.utf8);
        EXPECT_EQ(std::get<std::string>(kelvara::Utf8ToLatin1(pair.utf8)), pair.latin1);
    }
}

TEST(TextEncoding, RefusesWhatNoRecordByteHolds) {
    struct TCase {
        // A std::string rather than a pointer, because one of the inputs holds a zero byte and
        // needs its length given.
        std::string utf8;
        std::string reason;
    };
    const TCase cases[] = {
        {"\xe2\x82\xac", "holds U+20AC, which is not a Latin-1 character (U+0001..U+00FF)"},
        {"\xf0\x9f\x8e\xb5", "holds U+1F3B5, which is not a Latin-1 character (U+0001..U+00FF)"},
        {std::string("a\0b", 3), "holds U+0000, which would end the text"},
        {"\xc3", "is not UTF-8 text"},              // cut short
        {"\xe9t\xe9", "is not UTF-8 text"},         // Latin-1 bytes, not UTF-8
        {"\xc0\xa9", "is not UTF-8 text"},          // overlong form of U+0029
        {"\xed\xa0\x80", "is not UTF-8 text"},      // a surrogate
        {"\xf4\x90\x80\x80", "is not UTF-8 text"},  // above U+10FFFF
    };
    for (const TCase& refused : cases) {
        const auto result = kelvara::Utf8ToLatin1(refused.utf8);
        // Stops the test before std::get, which would throw on an accepted text.
        ASSERT_TRUE(std::holds_alternative<kelvara::TLatin1Refusal>(result)) << refused.reason;
        EXPECT_EQ(std::get<kelvara::TLatin1Refusal>(result).reason, refused.reason);
    }
}

TEST(DesignJson, TextsKeepEveryByteUpToTheirTerminator) {
    TDesignRecord design = kvtest::SampleDesign();
    std::memset(design.designName, 0xE9, 64);  // 64 characters "é": 128 bytes of UTF-8, still 64 characters
    design.designName[64] = 0;
    kv::SetTextField(design.designAuthor, "\x80\x81\xff control \x01\x1f");
    kv::SetTextField(design.materials[1].name, "Stein \xe4\xf6\xfc\xdf");
    // These notes are 22 characters long, with the terminator at index 22, so index 40 lies well
    // behind it.
    kv::SetTextField(design.notes, "line one\r\nline \"two\"\t\\");
    design.notes[40] = 'z';  // after the terminator: not kept, so the text ends at the backslash
    ExpectRoundTrip(design, "texts");

    const std::string text = kelvara::ExportDesignJson(design);
    EXPECT_NE(text.find("\"materials\": [\n"), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"Stein \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\""), std::string::npos) << text;
    // Line ends, quotes, the tab and the backslash appear in their escaped JSON form, here escaped
    // once more for C++.
    EXPECT_NE(text.find("\"notes\": \"line one\\r\\nline \\\"two\\\"\\t\\\\\""), std::string::npos) << text;
}

// For a refused assignment the pointer and value are not read; the test then expects the export to
// stay as it was.
struct TSetCase {
    const char* assignment;
    std::vector<std::string> problems;  // none: the change is made
    const char* pointer = "";           // where the change shows in the export
    TJson value = nullptr;
};

TEST(DesignSetter, SetsFieldsByPathWithinTheirRanges) {
    // Assignments name materials and groups by name, in any letter case, and the other objects by
    // slot number, whereas the pointers count array positions in the export. In the sample design
    // slot and position agree for the rows used here.
    const TSetCase cases[] = {
        {"maxTime=3", {}, "/maxTime", 3.0},
        {"materials.Concrete.sustain=0.8", {}, "/materials/1/sustain", 0.8},
        {"materials.concrete.sustain=0.95", {}, "/materials/1/sustain", 0.95},
        {"materials.Concrete.bandGain.3=0.9", {}, "/materials/1/bandGain/3", 0.9},
        {"materials.Concrete.colour=#FF8000", {}, "/materials/1/colour", "#ff8000"},
        {"emitters.0.rayCount=50000", {}, "/emitters/0/rayCount", 50000},
        {"walls.1.mix=0.5", {}, "/walls/1/mix", 0.5},
        {"materials.Concrete.scattering=0.3", {}, "/materials/1/scattering", 0.3},
        {"walls.1.channel=Right", {}, "/walls/1/channel", "Right"},
        {"walls.2.material=0", {}, "/walls/2/material", 0},
        {"windowType=Hanning", {}, "/windowType", "Hanning"},
        {"syncTail=false", {}, "/syncTail", false},
        {"groups.** Default **.ticked=false", {}, "/groups/0/ticked", false},
        {"designName=K\xc3\xb6nig", {}, "/designName", "K\xc3\xb6nig"},
        {"vertices.2.x=-7.25", {}, "/vertices/2/x", -7.25},
        {"maxTime=30", {"maxTime: 30 is outside 0.01..25 (seconds)"}},
        {"emitters.0.rayCount=5", {"emitters.0.rayCount: 5 is outside 10..1000000"}},
        {"emitters.0.rayCount=many", {"emitters.0.rayCount: \"many\" is not a whole number"}},
        {"walls.1.mix=nan", {"walls.1.mix: \"nan\" is not a number"}},
        {"materials.Concrete.scattering=lots", {"materials.Concrete.scattering: \"lots\" is not a number or null"}},
        {"windowType=Kaiser", {"windowType: \"Kaiser\" is not one of Cos, Cos^2, Cos^4, Blackman, Hanning, Hamming"}},
        {"walls.2.material=7", {"walls.2.material: no material with slot 7"}},
        {"walls.2.vertexB=4", {"walls.2.vertexB: vertex 4 carries emitters.0; a wall cannot end there"}},
        {"materials.Concrete.name=** air **",
         {"materials.Concrete.name: \"** air **\" is also the name of materials.** AIR **"}},
        {"materials.** AIR **.name=Air", {"materials.** AIR **.name: the air material keeps its name"}},
        {"groups.** Default **.name=Main", {"groups.** Default **.name: the default group keeps its name"}},
        {"maxTme=3",
         {"maxTme: unknown field; give one of the design's (designName, designAuthor, notes, maxTime, "
          "minPower, sampleRate, bitDepth, windowType, windowSize, airFactor, scale, randomSeed, density, panning, "
          "stereoWidth, syncTail, directLevel, preSilence, manualNorm, manualNormDb, globalRays) or "
          "materials.NAME.FIELD, groups.NAME.FIELD, vertices.SLOT.FIELD, walls.SLOT.FIELD, emitters.SLOT.FIELD"}},
        {"walls.1.mixx=1",
         {"walls.1.mixx: unknown field; a wall has vertexA, vertexB, material, transparent, recepting, channel, mix, "
          "pattern"}},
        {"walls.1.slot=3",
         {"walls.1.slot: unknown field; a wall has vertexA, vertexB, material, transparent, recepting, channel, mix, "
          "pattern"}},
        {"walls.99.mix=0.5", {"walls.99: no wall in slot 99"}},
        {"walls.first.mix=0.5", {"walls.first: walls are named by slot number"}},
        {"materials.Brick.sustain=0.8", {"materials.Brick: no material named \"Brick\""}},
        {"materials.Concrete.bandGain=0.9",
         {"materials.Concrete.bandGain: name one of its values, bandGain.0 to bandGain.7"}},
        {"materials.Concrete.bandGain.8=0.9",
         {"materials.Concrete.bandGain.8: name one of its values, bandGain.0 to bandGain.7"}},
        {"materials.Concrete.bandGain.99999999999999999999=0.5",
         {"materials.Concrete.bandGain.99999999999999999999: name one of its values, bandGain.0 to bandGain.7"}},
        {"walls.1=0.5", {"walls.1: name a field: walls.SLOT.FIELD"}},
        {"materials.Concrete.absorption=0.1,0.2",
         {"materials.Concrete.absorption: must be an array of 6 coefficients from 0 to 1, for 125, 250, 500, 1000, "
          "2000 and 4000 Hz, or of 8, from 63 Hz to 8 kHz"}},
        {"materials.Concrete.absorption=0.1,0.2,0.3,0.4,x,0.6",
         {"materials.Concrete.absorption[4]: \"x\" is outside 0..1"}},
        {"maxTime", {"\"maxTime\" is not of the form FIELD=VALUE"}},
    };
    const std::string original = kelvara::ExportDesignJson(kvtest::SampleDesign());
    for (const TSetCase& set : cases) {
        // Each case starts from a fresh sample design, so no change carries over to the next.
        TDesignRecord design = kvtest::SampleDesign();
        EXPECT_EQ(Texts(kelvara::SetDesignField(design, set.assignment)), set.problems) << set.assignment;
        const std::string text = kelvara::ExportDesignJson(design);
        if (set.problems.empty()) {
            // The JSON comparison goes by value, so an integer in the table would also equal a
            // floating number of the same size.
            EXPECT_EQ(TJson::parse(text).at(TJson::json_pointer(set.pointer)), set.value) << set.assignment;
            // Puts the old value back into the changed document and expects the original. Anything
            // else the setter had altered in the export would remain as a difference.
            TJson unchanged = TJson::parse(text);
            const TJson before = TJson::parse(original);
            const TJson::json_pointer field(set.pointer);
            if (before.contains(field)) {
                unchanged[field] = before.at(field);
            } else {  // a value that was not given, such as a material's scattering
                // The original has no such key, so undoing the change means removing it rather
                // than writing a value back.
                unchanged.at(field.parent_pointer()).erase(field.back());
            }
            EXPECT_EQ(unchanged, TJson::parse(original)) << set.assignment << ": changed more than its field";
        } else {
            EXPECT_EQ(text, original) << set.assignment << ": a refused change changed the design";
        }
    }
}

TEST(DesignSetter, AbsorptionCoefficientsSetAMaterialAsTheImportDoes) {
    const kv::analysis::TAbsorption carpet = {0.02, 0.06, 0.14, 0.37, 0.60, 0.65};
    // The expected gains come from the conversion function itself. This checks that both ways in
    // agree with it, not that its numbers are right.
    const kv::analysis::TMaterialGains expected = kv::analysis::MaterialFromAbsorption(carpet);

    TDesignRecord set = kvtest::SampleDesign();
    ASSERT_EQ(Texts(kelvara::SetDesignField(set, "materials.Concrete.absorption=0.02,0.06,0.14,0.37,0.60,0.65")),
              std::vector<std::string>{});
    TJson document = TJson::parse(kelvara::ExportDesignJson(kvtest::SampleDesign()));
    // Import refuses absorption beside sustain or bandGain, so both are taken out before the
    // coefficients go in.
    document["materials"][1].erase("sustain");
    document["materials"][1].erase("bandGain");
    document["materials"][1]["absorption"] = carpet;
    TDesignRecord imported;
    ASSERT_EQ(Texts(kelvara::ImportDesignJson(document.dump(), imported)), std::vector<std::string>{});

    for (const TDesignRecord* design : {&set, &imported}) {
        const TMaterialSlot& material = design->materials[1];
        // Compared exactly: the setter has to read "0.02" and the rest as the same doubles the
        // compiler makes of the literals, and do the same arithmetic.
        EXPECT_EQ(material.sustain, expected.sustain);
        for (int k = 0; k < KV_BAND_COUNT; ++k) {
            EXPECT_EQ(material.bandGain[k], expected.bandGain[k]) << k;
        }
        EXPECT_EQ(kv::TextField(material.name), "Concrete");  // the rest of the material stays
        EXPECT_EQ(material.reflectionCone, kvtest::SampleDesign().materials[1].reflectionCone);
    }
    // The accurate engine reads them back exactly at 125 Hz to 4 kHz; 63 Hz and 8 kHz follow the gains.
    for (const TDesignRecord* design : {&set, &imported}) {
        const kv::TOctaves shown = kv::OctaveAbsorptionOf(design->materials[1]);
        for (size_t i = 0; i < carpet.size(); ++i) {
            // The record shows eight octaves starting at 63 Hz while the carpet's six start at 125
            // Hz, hence the shift by one.
            EXPECT_EQ(shown[i + 1], carpet[i]) << i;
        }
        // Zero in the stored form means not given, so six coefficients must leave the two outer
        // octaves unset.
        EXPECT_EQ(design->materials[1].octaveAbsorption[0], 0);
        EXPECT_EQ(design->materials[1].octaveAbsorption[7], 0);
    }
    // Eight give the outer octaves too.
    ASSERT_EQ(
        Texts(kelvara::SetDesignField(set, "materials.Concrete.absorption=0.01,0.02,0.06,0.14,0.37,0.6,0.65,0.7")),
        std::vector<std::string>{});
    EXPECT_EQ(kv::OctaveAbsorptionOf(set.materials[1])[0], 0.01);
    EXPECT_EQ(kv::OctaveAbsorptionOf(set.materials[1])[7], 0.7);
    EXPECT_EQ(set.materials[1].sustain, expected.sustain);  // from the six middle octaves as before
}

// "air": a climate for the air material, by the setter and on import, and refused where it does not belong.
TEST(DesignSetter, AirClimateMakesTheAirAbsorbAsIso9613) {
    TDesignRecord set = kvtest::SampleDesign();
    ASSERT_EQ(Texts(kelvara::SetDesignField(set, "materials.** AIR **.air=20,50")), std::vector<std::string>{});
    TJson document = TJson::parse(kelvara::ExportDesignJson(kvtest::SampleDesign()));
    // As with absorption, the climate takes the place of sustain and bandGain in the document.
    document["materials"][0].erase("sustain");
    document["materials"][0].erase("bandGain");
    document["materials"][0]["air"] = {20, 50};
    TDesignRecord imported;
    ASSERT_EQ(Texts(kelvara::ImportDesignJson(document.dump(), imported)), std::vector<std::string>{});
    for (const TDesignRecord* design : {&set, &imported}) {
        const std::optional<kv::TAirClimate> climate = kv::AirClimateOf(design->materials[0]);
        // The climate is optional, so this has to hold before the values are read through it.
        ASSERT_TRUE(climate);
        EXPECT_EQ(climate->celsius, 20.0);
        EXPECT_EQ(climate->humidityPercent, 50.0);
        // The climate leaves sustain at full level; the loss of the air shows in the band gains.
        EXPECT_EQ(design->materials[0].sustain, 1.0);
        EXPECT_LT(design->materials[0].bandGain[7], design->materials[0].bandGain[4]);  // the highs go first
    }
    // Exported, the climate comes back as its fields.
    TDesignRecord again;
    ASSERT_EQ(Texts(kelvara::ImportDesignJson(kelvara::ExportDesignJson(imported), again)), std::vector<std::string>{});
    // The whole slot is compared as bytes, so climate, gains, name and reflection cone must all
    // return unchanged.
    EXPECT_EQ(std::memcmp(&again.materials[0], &imported.materials[0], sizeof(TMaterialSlot)), 0);

    const struct {
        std::string assignment;
        std::string problem;
    } refused[] = {
        {"materials.Concrete.air=20,50", "materials.Concrete.air: only the air material (\"** AIR **\") has a climate"},
        {"materials.** AIR **.air=60,50", "materials.** AIR **.air[0]: 60 is outside -20..50"},
        {"materials.** AIR **.air=20",
         "materials.** AIR **.air: must be [degrees Celsius, relative humidity in percent], "
         "e.g. [20, 50]"},
    };
    for (const auto& [assignment, problem] : refused) {
        TDesignRecord design = kvtest::SampleDesign();
        // The expected list has exactly one entry, so a refused climate must not bring further
        // problems with it.
        EXPECT_EQ(Texts(kelvara::SetDesignField(design, assignment)), std::vector<std::string>{problem}) << assignment;
    }
}

TEST(DesignSetter, KeepsTheEditorsBookkeeping) {
    TDesignRecord design = kvtest::SampleDesign();
    ASSERT_EQ(Texts(kelvara::SetDesignField(design, "walls.2.material=0")), std::vector<std::string>{});
    // Wall 2 moves from Concrete to the air, so afterwards the air counts one wall and Concrete
    // three.
    EXPECT_EQ(design.materials[0].useCount, 1);
    EXPECT_EQ(design.materials[1].useCount, 3);

    // The setter accepts just vertices that exist, so a free-standing one is put straight into the
    // record, without an emitter.
    design.vertices[5] = TVertexSlot{1, -1, 3.0, 3.0};
    ASSERT_EQ(Texts(kelvara::SetDesignField(design, "emitters.0.vertex=5")), std::vector<std::string>{});
    // Moving the emitter must release its old vertex as well as claim the new one; a stale link
    // would leave vertex 4 taken.
    EXPECT_EQ(design.vertices[4].emitter, -1);
    EXPECT_EQ(design.vertices[5].emitter, 0);
}

TEST(DesignSummary, DescribesTheSmallRoom) {
    const kelvara::TDesignSummary summary =
        kelvara::SummariseDesign(*LoadDesign(SourceDir() / "examples" / "small-room.kvd"));
    EXPECT_EQ(summary.wallCount, 6);
    // Indexed by channel: Left is 0 and Right is 1, with one recepting wall each.
    EXPECT_EQ(summary.receptingWallsPerChannel, (std::array<int, KV_MAX_CHANNELS>{1, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(summary.groups.size(), 1u);
    EXPECT_EQ(summary.groups[0].rayCount, 20000);  // one emitter on the global 20000 rays
    ASSERT_TRUE(summary.boundingBox);
    // Vertices from (0.15, 0.95) to (4.95, 4.15) units at 1.25 m per unit.
    EXPECT_NEAR(summary.boundingBox->minX, 0.1875, 1e-12);
    // 4.95 * 1.25 = 6.1875, and for y 0.95 * 1.25 = 1.1875 and 4.15 * 1.25 = 5.1875. The tolerance
    // allows for rounding in these products.
    EXPECT_NEAR(summary.boundingBox->maxX, 6.1875, 1e-12);
    EXPECT_NEAR(summary.boundingBox->minY, 1.1875, 1e-12);
    EXPECT_NEAR(summary.boundingBox->maxY, 5.1875, 1e-12);

    // The full text is compared, so a change of wording, order or rounding shows up here. The size
    // is the difference of the box's edges, 6.1875 - 0.1875 = 6.00 m, and the power 0.001 reads as
    // 20 * log10(0.001) = -60 dB.
    EXPECT_EQ(kelvara::SummaryText(summary),
              "Design      Small room\n"
              "Author      Kelvara examples\n"
              "Notes       A plastered living room, 6 x 4 m, with a window on its right wall.\n"
              "Output      44100 Hz, 16 bit, 1.2 s\n"
              "Size        6.00 x 4.00 m (x 0.19 to 6.19, y 1.19 to 5.19; scale 1.25 m per unit)\n"
              "Walls       6, 2 recepting: Left 1, Right 1\n"
              "Vertices    9\n"
              "Emitters    1\n"
              "Groups      [x] ** Default **: 1 emitter, 20000 rays\n"
              "Materials   ** AIR **: the air\n"
              "            Furnished plaster wall (tuned): 3 walls, absorption 63 Hz-8 kHz 0.13 0.13 0.19 0.26 0.32 "
              "0.39 0.45 0.54, scattering 0.22\n"
              "            Window: 1 wall, absorption 63 Hz-8 kHz 0.34 0.35 0.25 0.18 0.12 0.07 0.04 0.04, scattering "
              "0.05\n"
              "            Microphone: 2 walls, absorption 63 Hz-8 kHz 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00, "
              "scattering 0.00\n"
              "Options     windowType Blackman, windowSize 600, density 0, minPower 0.001 (-60.00 dB), randomSeed "
              "1234, globalRays 20000, panning 0, stereoWidth 1, syncTail on, directLevel 10, preSilence off, "
              "manualNorm off, manualNormDb 0\n"
              "Estimate    T60 0.58 s (Sabine), 0.51 s (Eyring) at 500 Hz-1 kHz\n");

    const TJson json = kelvara::SummaryJson(summary);
    // Channels without a recepting wall are left out of the object instead of being listed with 0.
    EXPECT_EQ(json["receptingWalls"], TJson::parse(R"({"Left": 1, "Right": 1})"));
    EXPECT_EQ(json["groups"][0], TJson::parse(R"({"slot": 0, "name": "** Default **", "ticked": true,
                                                  "emitters": 1, "rays": 20000})"));
    EXPECT_EQ(json["materials"][2], TJson::parse(
                                        R"({"slot": 2, "name": "Window", "walls": 1,
            "absorption": [0.34, 0.35, 0.25, 0.18, 0.12, 0.07, 0.04, 0.04], "scattering": 0.05})"));
    EXPECT_EQ(json["options"]["windowType"], "Blackman");
    // Here the JSON carries the full double, where the text above shows two decimals.
    EXPECT_EQ(json["boundingBoxMetres"]["maxX"], summary.boundingBox->maxX);
    // The estimate is optional in the summary; this design has one, as the last line of the text
    // shows.
    EXPECT_EQ(json["estimate"]["eyringSeconds"], *summary.eyringSeconds);
}

TEST(DesignJsonSchema, DescribesEveryExport) {
    std::ifstream file(SourceDir() / "docs" / "design-json.schema.json");
    ASSERT_TRUE(file) << "docs/design-json.schema.json";
    const TJson schema = TJson::parse(file);
    EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
    kvtest::TSchemaCheck check(schema);

    for (const std::filesystem::path& example : ShippedExamples()) {
        const TJson exported = TJson::parse(kelvara::ExportDesignJson(*LoadDesign(example)));
        EXPECT_EQ(check.Problems(exported), std::vector<std::string>{}) << example;
    }
    // Another seed than in the round-trip test, so the schema meets different designs.
    TRandomDesigns designs(7);
    for (int round = 0; round < 50; ++round) {
        const TJson exported = TJson::parse(kelvara::ExportDesignJson(*designs.Next()));
        EXPECT_EQ(check.Problems(exported), std::vector<std::string>{}) << "random design " << round;
    }

    // The schema requires what import requires and refuses the same strangers.
    TJson lacking = TJson::parse(kelvara::ExportDesignJson(kvtest::SampleDesign()));
    lacking["walls"][0].erase("mix");
    // A field that neither the schema nor import knows, to show that unknown names are refused and
    // not passed over.
    lacking["emitters"][0]["loudness"] = 1;
    lacking.erase("notes");
    // Paths are JSON pointers, and the root's is empty, which is why the first problem starts with
    // a colon.
    EXPECT_EQ(check.Problems(lacking),
              (std::vector<std::string>{": lacks required notes", "/walls/0: lacks required mix",
                                        "/emitters/0/loudness: not allowed"}));
    // A material gives its absorption or its sustain and band gains, not both.
    TJson absorbing = TJson::parse(kelvara::ExportDesignJson(kvtest::SampleDesign()));
    absorbing["materials"][1]["absorption"] = {0.1, 0.1, 0.2, 0.3, 0.3, 0.4};
    // Giving both forms breaks the oneOf rule; with sustain and bandGain erased below, exactly one
    // form is left and the schema accepts the material.
    EXPECT_EQ(check.Problems(absorbing), std::vector<std::string>{"/materials/1: not exactly one of oneOf"});
    absorbing["materials"][1].erase("sustain");
    absorbing["materials"][1].erase("bandGain");
    EXPECT_EQ(check.Problems(absorbing), std::vector<std::string>{});
}

// The schema gives every field of the table with the table's range or values, its help line and, for the
// design's own fields, the value of a new design.
TEST(DesignJsonSchema, AgreesWithTheFieldTable) {
    using kelvara::TValueKind;
    std::ifstream file(SourceDir() / "docs" / "design-json.schema.json");
    ASSERT_TRUE(file) << "docs/design-json.schema.json";
    const TJson schema = TJson::parse(file);
    // The design's own fields come first, followed by those of each kind of object that lives in
    // slots.
    std::vector<kelvara::TObjectKind> kinds = {kelvara::TObjectKind::Design};
    kinds.insert(kinds.end(), kelvara::SlotKinds().begin(), kelvara::SlotKinds().end());
    for (const kelvara::TObjectKind kind : kinds) {
        const kelvara::TObjectInfo& object = kelvara::ObjectInfo(kind);
        // The schema keeps the design's fields at its root and the other objects under $defs,
        // filed by the noun that the error messages also use.
        const TJson& properties = kind == kelvara::TObjectKind::Design
                                      ? schema["properties"]
                                      : schema["$defs"][std::string(object.noun)]["properties"];
        for (const kelvara::TField& field : object.fields) {
            const std::string name(field.name);
            // Adds the object and field to each failure below, which would otherwise not tell
            // which turn of the loop it came from.
            SCOPED_TRACE(std::string(object.noun) + "." + name);
            // Must stop here, since reading a missing key from a constant JSON object is not
            // defined.
            ASSERT_TRUE(properties.contains(name));
            const TJson& property = properties[name];
            EXPECT_EQ(property.value("description", ""), field.help);
            if (kind == kelvara::TObjectKind::Design) {
                EXPECT_EQ(property["default"], kelvara::DefaultValue(field));
            }
            // A field with several values is an array in the schema, so its range or list stands
            // with the items.
            const TJson& values = field.count > 1 ? property["items"] : property;
            if (field.kind == TValueKind::Number || field.kind == TValueKind::Integer) {
                EXPECT_EQ(values["type"], field.kind == TValueKind::Integer ? "integer" : "number");
                // The largest double as maximum stands for no range. The schema must then give no
                // bounds at all, rather than print that huge number.
                if (field.maximum < std::numeric_limits<double>::max()) {
                    EXPECT_EQ(values["minimum"].get<double>(), field.minimum);
                    EXPECT_EQ(values["maximum"].get<double>(), field.maximum);
                } else {
                    EXPECT_FALSE(values.contains("minimum") || values.contains("maximum"));
                }
            } else if (field.kind == TValueKind::OneOf) {
                EXPECT_EQ(values["enum"], TJson(std::vector<int32_t>(field.allowed.begin(), field.allowed.end())));
            } else if (field.kind == TValueKind::Choice) {
                EXPECT_EQ(values["enum"], TJson(std::vector<std::string>(field.names.begin(), field.names.end())));
            }
        }
    }
}

TEST(DesignJsonDocs, ExampleIsAnExportedDesign) {
    std::ifstream file(SourceDir() / "docs" / "design-json.md");
    ASSERT_TRUE(file) << "docs/design-json.md";
    const std::string docs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Takes the first JSON block of the document, so the full example has to stand before any
    // other.
    const size_t start = docs.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    const size_t end = docs.find("```\n", start + 8);
    // The opening fence with its line break is 8 characters long. The line break before the
    // closing fence stays in the example, as an export ends with one too.
    const std::string example = docs.substr(start + 8, end - start - 8);

    auto design = std::make_unique<TDesignRecord>();
    ASSERT_EQ(Texts(kelvara::ImportDesignJson(example, *design)), std::vector<std::string>{});
    // The texts must match character for character, so a change in the export's layout or fields
    // needs the example in the documentation updated as well.
    EXPECT_EQ(kelvara::ExportDesignJson(*design), example);
}

}  // namespace

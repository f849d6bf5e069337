// Writes the example designs shipped in examples/. Run: make_examples OUTPUT_FOLDER
// Each design's scale (metres per drawing unit) is the one to render it with: see scripts/render-examples.sh.
#include "acoustics/absorption.h"
#include "model/octave_bands.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

double Gain(double decibels) { return std::pow(10.0, decibels / 20.0); }
double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

struct Point {
    double x, y;
};

// The editor's canvas shows about 0 to 5 drawing units; the design's scale turns units into metres.
constexpr double kCanvasCentre = 2.55;

// Builds a design slot by slot, the way a user draws one in the editor. Positions are given in metres
// around the room's centre and stored in drawing units of `metresPerUnit`, centred on the canvas.
class DesignBuilder {
  public:
    DesignBuilder(const char* name, const char* author, double metresPerUnit) : metresPerUnit_(metresPerUnit) {
        kv::MakeNewDesign(design_);
        kv::SetTextField(design_.designName, name);
        kv::SetTextField(design_.designAuthor, author);
        design_.scale = metresPerUnit;
        // Air of a mild room, by ISO 9613-1.
        kv::ApplyAirClimate(design_.materials[0], kv::TAirClimate{20.0, 50.0});
    }

    TDesignRecord& Design() { return design_; }

    // Sustain and band gains in dB, as the material editor shows them; the reflection cone in degrees.
    int Material(const char* name, double sustainDb, double coneDegrees, const std::vector<double>& bandDb,
                 int32_t colour) {
        const int slot = materialCount_++;
        TMaterialSlot& material = design_.materials[slot];
        material.used = 1;
        kv::SetTextField(material.name, name);
        material.sustain = Gain(sustainDb);
        material.reflectionCone = Radians(coneDegrees);
        for (int k = 0; k < KV_BAND_COUNT; ++k) {
            material.bandGain[k] = Gain(bandDb[k]);
        }
        material.colour = colour;
        return slot;
    }

    // A material from a published table (data/absorption_presets.json): its absorption per octave, 125 Hz to
    // 4 kHz, for the accurate engine and, through the nearest sustain and band gains, for the classic one; and a
    // scattering coefficient of its surface.
    int Published(const char* name, const char* preset, double scattering, int32_t colour) {
        const int slot = Material(name, 0.0, 0.0, std::vector<double>(KV_BAND_COUNT, 0.0), colour);
        TMaterialSlot& material = design_.materials[slot];
        for (const kv::analysis::TAbsorptionPreset& known : kv::analysis::AbsorptionPresets()) {
            if (known.name == preset) {
                kv::analysis::SetGains(material, kv::analysis::MaterialFromAbsorption(known.absorption));
                for (int band = 0; band < kv::analysis::kAbsorptionBandCount; ++band) {
                    material.octaveAbsorption[band + 1] = kv::EncodeCoefficient(known.absorption[band]);
                }
            }
        }
        material.scattering = kv::EncodeCoefficient(scattering);
        // The cone that stands for the same scattering in the classic engine.
        material.reflectionCone = scattering * std::numbers::pi / 2;
        return slot;
    }

    int Vertex(Point metres) {
        const int slot = vertexCount_++;
        design_.vertices[slot] =
            TVertexSlot{1, -1, kCanvasCentre + metres.x / metresPerUnit_, kCanvasCentre + metres.y / metresPerUnit_};
        return slot;
    }

    TWallSlot& Wall(int a, int b, int material) {
        TWallSlot& wall = design_.walls[wallCount_++];
        wall.used = 1;
        wall.vertexA = a;
        wall.vertexB = b;
        wall.material = material;
        wall.mix = 1.0;
        design_.materials[material].useCount++;
        return wall;
    }

    // A closed room through `corners`, each wall with the material of its start corner.
    void Room(const std::vector<Point>& corners, const std::vector<int>& materials) {
        std::vector<int> vertices;
        for (const Point& corner : corners) {
            vertices.push_back(Vertex(corner));
        }
        for (size_t i = 0; i < vertices.size(); ++i) {
            Wall(vertices[i], vertices[(i + 1) % vertices.size()], materials[i % materials.size()]);
        }
    }

    // A transparent partition from `from` to `to` in `pieces` short walls: rays that cross it are timed from
    // the middle of the piece they cross, so short pieces keep arrival times close to the true paths.
    void Partition(Point from, Point to, int pieces, int material) {
        int previous = Vertex(from);
        for (int i = 1; i <= pieces; ++i) {
            const double t = static_cast<double>(i) / pieces;
            const int next = Vertex({from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)});
            Wall(previous, next, material).transparent = 1;
            previous = next;
        }
    }

    // A microphone: a short transparent recepting wall, facing the direction its normal points to.
    void Receiver(Point from, Point to, int material, int32_t channel, int32_t pattern, double mix = 1.0) {
        TWallSlot& wall = Wall(Vertex(from), Vertex(to), material);
        wall.transparent = 1;
        wall.recepting = 1;
        wall.channel = channel;
        wall.pattern = pattern;
        wall.mix = mix;
    }

    int Group(const char* name, bool ticked) {
        const int slot = groupCount_++;
        TGroupSlot& group = design_.groups[slot];
        group.used = 1;
        kv::SetTextField(group.name, name);
        group.ticked = ticked ? 1 : 0;
        return slot;
    }

    void Emitter(Point at, double angleDegrees, double coneDegrees, int group, double power = 1.0) {
        const int slot = emitterCount_++;
        const int vertex = Vertex(at);
        TEmitterSlot& emitter = design_.emitters[slot];
        emitter.used = 1;
        emitter.vertex = vertex;
        emitter.angle = Radians(angleDegrees);
        emitter.rayCount = 1000;
        emitter.cone = Radians(coneDegrees);
        emitter.randomEmit = 1;
        emitter.power = power;
        emitter.group = group;
        emitter.useGlobalRays = 1;
        design_.vertices[vertex].emitter = slot;
        design_.groups[group].emitterCount++;
    }

  private:
    TDesignRecord design_;
    double metresPerUnit_;
    int materialCount_ = 1;  // slot 0 is the air material
    int vertexCount_ = 0;
    int wallCount_ = 0;
    int emitterCount_ = 0;
    int groupCount_ = 1;  // slot 0 is the default group
};

constexpr int32_t kGrey = 0x00808080, kBrown = 0x00305080, kRed = 0x002020A0, kBlue = 0x00A06020;
constexpr int kCardioid = 2, kHypercardioid = 3, kSubcardioid = 1;

// A 6 x 4 m living room with one speaker and a stereo pair of cardioids.
TDesignRecord SmallRoom() {
    DesignBuilder b("Small room", "Kelvara examples", 1.25);
    // A plan has no floor, ceiling or furniture: the walls' tuned absorption stands in for all of them.
    const int plaster =
        b.Material("Furnished plaster wall (tuned)", -0.6, 20, {0, 0, -0.5, -1, -1.5, -2, -3, -4}, kGrey);
    const int window = b.Published("Window", "Glass, ordinary window", 0.05, kBlue);
    const int mic = b.Material("Microphone", 0.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, kRed);
    b.Room({{-3, -2}, {3, -2}, {3, 2}, {-3, 2}}, {plaster, window, plaster, plaster});
    b.Receiver({0.7, 1.2}, {1.1, 0.8}, mic, 0, kCardioid);
    b.Receiver({1.1, -0.8}, {0.7, -1.2}, mic, 1, kCardioid);
    b.Emitter({-2.2, 0.0}, 0, 90, 0);
    TDesignRecord& design = b.Design();
    design.maxTime = 1.2;  // long enough for the decay to reach the -60 dB gate
    design.globalRays = 20000;
    // The longest window shapes the classic materials' bands down to about 220 Hz.
    design.directLevel = 10;  // the physical level of the direct sound (accurate engine)
    design.windowSize = 600;
    design.randomSeed = 1234;
    kv::SetTextField(design.notes, "A plastered living room, 6 x 4 m, with a window on its right wall.");
    return design;
}

// A 32 x 20 m concert hall: two emitter groups, four materials, a seated audience that absorbs the highs.
TDesignRecord ConcertHall() {
    DesignBuilder b("Concert hall", "Kelvara examples", 6.5);
    const int concrete = b.Published("Concrete", "Concrete block, painted", 0.1, kGrey);
    const int wood = b.Material("Wood panelling (tuned)", -0.8, 30, {-0.5, -1, -0.5, 0, -0.5, -1, -2, -3}, kBrown);
    // Rows of seats seen from above: what a ray loses crossing one, tuned to the hall.
    const int audience = b.Material("Seating row (tuned)", -0.5, 60, {0, -0.5, -1, -1.5, -2, -2.5, -3, -3.5}, kRed);
    const int mic = b.Material("Microphone", 0.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, kBlue);
    // Stage at the left, a fan-shaped audience area and an angled back wall.
    b.Room({{-16, -6}, {-10, -10}, {8, -10}, {16, -4}, {16, 4}, {8, 10}, {-10, 10}, {-16, 6}},
           {wood, concrete, concrete, wood, concrete, concrete, wood, wood});
    // Seating rows: transparent partitions that dampen whatever passes through them, in 2 m pieces.
    for (double x = -2; x <= 10; x += 3) {
        b.Partition({x, -8}, {x, 8}, 8, audience);
    }
    b.Receiver({4.0, -1.2}, {4.4, -0.8}, mic, 0, kHypercardioid);
    b.Receiver({4.4, 0.8}, {4.0, 1.2}, mic, 1, kHypercardioid);
    const int stage = b.Group("Stage", true);
    const int choir = b.Group("Choir", true);
    b.Emitter({-12, -3}, 0, 120, stage);
    b.Emitter({-12, 3}, 0, 120, stage, 0.8);
    b.Emitter({-15, 0}, 0, 160, choir);
    TDesignRecord& design = b.Design();
    design.groups[0].ticked = 0;
    design.maxTime = 3.0;
    design.sampleRate = 48000;
    design.bitDepth = 24;
    design.globalRays = 20000;
    design.density = 2;
    design.directLevel = 10;  // the physical level of the direct sound (accurate engine)
    design.windowSize = 600;
    design.stereoWidth = 0.9;
    design.randomSeed = 2026;
    kv::SetTextField(design.notes, "Stage group: two instruments. Choir group: one wide source at the back.");
    return design;
}

// A 4-channel surround arrangement: front pair and rear pair with different polar patterns.
TDesignRecord Surround() {
    DesignBuilder b("Surround studio", "Kelvara examples", 3.75);
    const int panel = b.Material("Absorber panel (tuned)", -1.0, 40, {0, -1, -2, -3, -3, -3.5, -4, -5}, kBrown);
    const int brick = b.Published("Brick", "Brick, unglazed", 0.15, kGrey);
    const int mic = b.Material("Microphone", 0.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, kBlue);
    b.Room({{-7, -5}, {7, -5}, {9, 0}, {7, 5}, {-7, 5}, {-9, 0}}, {brick, panel, panel, brick, panel, panel});
    b.Receiver({-0.5, 1.8}, {-0.5, 1.2}, mic, 0, kCardioid);
    b.Receiver({-0.5, -1.2}, {-0.5, -1.8}, mic, 1, kCardioid);
    b.Receiver({2.0, 1.8}, {2.0, 2.4}, mic, 2, kSubcardioid, 0.8);
    b.Receiver({2.0, -2.4}, {2.0, -1.8}, mic, 3, kSubcardioid, 0.8);
    b.Emitter({-5, 0}, 0, 60, 0);
    TDesignRecord& design = b.Design();
    design.maxTime = 2.4;  // the brick walls ring to the -60 dB gate at 125 Hz
    design.bitDepth = 32;
    design.globalRays = 20000;
    design.directLevel = 10;  // the physical level of the direct sound (accurate engine)
    design.windowSize = 600;
    design.preSilence = 1;
    design.randomSeed = 77;
    kv::SetTextField(design.notes, "Channels 1-2: front cardioids; 3-4: rear subcardioids facing away.");
    return design;
}

bool Save(const std::string& fileName, const TDesignRecord& design) {
    TErrorRecord error{};
    KV_saveSetup(fileName.c_str(), &design, &error);
    if (error.failed) {
        std::fprintf(stderr, "%.128s\n", error.message);
        return false;
    }
    std::printf("%s\n", fileName.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string();
    const bool ok = Save(folder + "small-room.kvd", SmallRoom()) && Save(folder + "concert-hall.kvd", ConcertHall()) &&
                    Save(folder + "surround-4ch.kvd", Surround());
    return ok ? 0 : 1;
}

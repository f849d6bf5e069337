// The accurate engine against theory, one table per law: image sources in a mirror room, 2-D Eyring decay in
// diffuse rooms (broadband and per octave band, through rendering and analysis), microphones that hear the same
// energy whatever their size, the angle of incidence and the ray count, the 2-D law of the direct sound, and the
// energy balance of a lossless room. Arrival energies are read straight from the tracer where no rendering is
// involved.
#include "acoustics/impulse_signal.h"
#include "acoustics/room_analysis.h"
#include "core/worker_pool.h"
#include "model/design_model.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"
#include "tracer/accurate_tracer.h"

#include "kv/kv.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSpeed = 344.0;
using TBands = std::array<double, KV_OCTAVE_COUNT>;

struct TArrival {
    double timeSeconds;
    TBands amplitude;  // signed, per octave band
};

class TArrivalRecorder final : public kv::TArrivalSink {
  public:
    void AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t) override {
        TArrival& arrival = arrivals.emplace_back();
        arrival.timeSeconds = timeSeconds;
        for (int band = 0; band < KV_OCTAVE_COUNT; ++band) {
            arrival.amplitude[band] = amplitude * bandGains[band];
        }
    }
    std::vector<TArrival> arrivals;
};

double BandEnergy(const TArrival& arrival, int band) { return arrival.amplitude[band] * arrival.amplitude[band]; }

// A design in metres without air: material 1 "Wall" absorbs `alpha` per octave band and scatters `scattering`;
// material 2 "Mic" lets everything through.
TDesignRecord Room(const std::vector<std::array<double, 2>>& corners, const TBands& alpha, double scattering) {
    TDesignRecord design;
    kv::MakeNewDesign(design);
    design.scale = 1.0;
    design.maxTime = 3.0;
    design.minPower = 1e-4;
    design.sampleRate = 44100;
    design.bitDepth = 32;
    design.directLevel = 10;
    design.density = 0;
    design.materials[0].sustain = 1.0;
    kvtest::AddMaterial(design, 1, "Wall", 1.0);
    kvtest::AddMaterial(design, 2, "Mic", 1.0);
    for (int band = 0; band < KV_OCTAVE_COUNT; ++band) {
        design.materials[1].octaveAbsorption[band] = kv::EncodeCoefficient(alpha[band]);
        design.materials[2].octaveAbsorption[band] = kv::EncodeCoefficient(0.0);
    }
    design.materials[1].scattering = kv::EncodeCoefficient(scattering);
    const auto count = static_cast<int>(corners.size());
    for (int i = 0; i < count; ++i) {
        kvtest::AddVertex(design, i, corners[i][0], corners[i][1]);
        kvtest::AddWall(design, i, i, (i + 1) % count, 1);
    }
    return design;
}

TBands Uniform(double value) {
    TBands bands;
    bands.fill(value);
    return bands;
}

// A transparent omnidirectional microphone of `length` metres centred on (x, y), its wall turned by `angle`.
void AddMicrophone(TDesignRecord& design, int wall, int vertex, double x, double y, double length,
                   double angle = kPi / 2, int pattern = 0) {
    const double dx = 0.5 * length * std::cos(angle);
    const double dy = 0.5 * length * std::sin(angle);
    kvtest::AddVertex(design, vertex, x - dx, y - dy);
    kvtest::AddVertex(design, vertex + 1, x + dx, y + dy);
    kvtest::AddWall(design, wall, vertex, vertex + 1, 2, true);
    design.walls[wall].transparent = 1;
    design.walls[wall].pattern = pattern;
}

void AddSource(TDesignRecord& design, int vertex, double x, double y, int32_t rays, bool random = false) {
    kvtest::AddVertex(design, vertex, x, y);
    kvtest::AddEmitter(design, 0, vertex);
    design.emitters[0].useGlobalRays = 0;
    design.emitters[0].rayCount = rays;
    design.emitters[0].randomEmit = random ? 1 : 0;
    design.emitters[0].cone = 2 * kPi;
}

struct TTrace {
    std::vector<TArrival> arrivals;
    kv::TRayEnds ends;
};

TTrace Trace(const TDesignRecord& design) {
    const kv::TDesignModel model(design);
    TArrivalRecorder recorder;
    kv::TWorkerPool pool(2);
    kv::TAccurateTracer tracer(model, 0, recorder, pool);
    const uint8_t cancel = 0;
    EXPECT_TRUE(tracer.Trace(&cancel, nullptr, nullptr));
    return {std::move(recorder.arrivals), tracer.RayEnds()};
}

double Db(double ratio) { return 10.0 * std::log10(ratio); }

// T30 of band `band` from the arrivals' energies: Schroeder's backward integral over 1 ms bins, the line fitted
// by least squares from -5 to -35 dB.
double T30Of(const std::vector<TArrival>& arrivals, int band, double maxTime) {
    const auto binCount = static_cast<size_t>(maxTime * 1000.0) + 1;
    std::vector<double> bins(binCount, 0.0);
    for (const TArrival& arrival : arrivals) {
        bins[static_cast<size_t>(arrival.timeSeconds * 1000.0)] += BandEnergy(arrival, band);
    }
    for (size_t i = binCount - 1; i-- > 0;) {
        bins[i] += bins[i + 1];
    }
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < binCount; ++i) {
        const double level = Db(bins[i] / bins[0]);
        if (level <= -5.0 && level >= -35.0) {
            const double t = static_cast<double>(i) / 1000.0;
            n += 1;
            sx += t;
            sy += level;
            sxx += t * t;
            sxy += t * level;
        }
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

// 2-D Eyring: the mean free path is pi S / U, and the energy falls by 1 - alpha at each reflection.
double Eyring(double area, double perimeter, double alpha) {
    return kPi * area / perimeter * 6.0 * std::log(10.0) / (kSpeed * -std::log(1.0 - alpha));
}

const std::vector<std::array<double, 2>> kRectangle = {{0, 0}, {8, 0}, {8, 5}, {0, 5}};

TEST(AccuratePhysics, MirrorRoomMatchesTheImageSourcesOrderByOrder) {
    constexpr double kWidth = 6.0, kDepth = 4.0, kSourceX = 2.5, kSourceY = 1.8, kMicX = 3.6, kMicY = 2.3;
    TDesignRecord design = Room({{0, 0}, {kWidth, 0}, {kWidth, kDepth}, {0, kDepth}}, Uniform(0.0), 0.0);
    AddMicrophone(design, 4, 4, kMicX, kMicY, 0.1);
    AddSource(design, 6, kSourceX, kSourceY, 400000);
    design.maxTime = 0.2;
    const TTrace traced = Trace(design);

    // Images of order n: x mirrored i times, y mirrored j times, |i| + |j| = n.
    struct TImage {
        double seconds;
        int order;
    };
    std::vector<TImage> images;
    double firstOfOrder5 = 1e9;
    for (int i = -5; i <= 5; ++i) {
        for (int j = -5; j <= 5; ++j) {
            const int order = std::abs(i) + std::abs(j);
            if (order > 5) {
                continue;
            }
            const double x = i % 2 == 0 ? i * kWidth + kSourceX : i * kWidth + kWidth - kSourceX;
            const double y = j % 2 == 0 ? j * kDepth + kSourceY : j * kDepth + kDepth - kSourceY;
            const double seconds = std::hypot(x - kMicX, y - kMicY) / kSpeed;
            if (order == 5) {
                firstOfOrder5 = std::min(firstOfOrder5, seconds);
            } else {
                images.push_back({seconds, order});
            }
        }
    }
    std::array<double, 5> expected{}, measured{};
    for (const TImage& image : images) {
        if (image.seconds < firstOfOrder5) {
            expected[image.order] += 1.0 / (2 * kPi * image.seconds * kSpeed);
        }
    }
    const double sample = 1.0 / design.sampleRate;
    for (const TArrival& arrival : traced.arrivals) {
        if (arrival.timeSeconds >= firstOfOrder5 - sample) {
            continue;
        }
        const TImage* nearest = nullptr;
        for (const TImage& image : images) {
            if (std::fabs(image.seconds - arrival.timeSeconds) <= sample) {
                nearest = &image;
            }
        }
        ASSERT_NE(nearest, nullptr) << "arrival at " << arrival.timeSeconds * 1000 << " ms";
        measured[nearest->order] += BandEnergy(arrival, 4);
    }
    for (int order = 0; order < 5; ++order) {
        EXPECT_NEAR(Db(measured[order] / expected[order]), 0.0, 1.0) << "order " << order;
    }
    EXPECT_EQ(traced.ends.escaped, 0);
}

TEST(AccuratePhysics, DiffuseRoomsDecayAsTwoDimensionalEyring) {
    struct Case {
        std::vector<std::array<double, 2>> corners;
        double alpha;
        double scattering;
    };
    // A rectangle at two scattering values, and a sawtooth-walled room whose teeth scatter geometrically.
    const std::vector<std::array<double, 2>> sawtooth = {{0, 0},   {1, 0.5}, {2, 0},   {3, 0.5}, {4, 0},    {5, 0.5},
                                                         {6, 0},   {7, 0.5}, {8, 0},   {8.5, 1}, {8, 2},    {8.5, 3},
                                                         {8, 4},   {8, 5},   {7, 5.5}, {6, 5},   {5, 5.5},  {4, 5},
                                                         {3, 5.5}, {2, 5},   {1, 5.5}, {0, 5},   {-0.5, 3}, {0, 2}};
    const Case cases[] = {{kRectangle, 0.05, 1.0},
                          {kRectangle, 0.2, 1.0},
                          {kRectangle, 0.5, 1.0},
                          {kRectangle, 0.2, 0.5},
                          {sawtooth, 0.2, 0.0}};
    for (const Case& c : cases) {
        TDesignRecord design = Room(c.corners, Uniform(c.alpha), c.scattering);
        const auto walls = static_cast<int>(c.corners.size());
        AddMicrophone(design, walls, walls, 5.1, 2.9, 1.0);
        AddSource(design, walls + 2, 2.3, 1.7, 20000, true);
        design.maxTime = std::min(3.0, 0.9 * Eyring(40, 26, c.alpha));
        double area = 0.0, perimeter = 0.0;
        for (int i = 0; i < walls; ++i) {
            const auto& a = c.corners[i];
            const auto& b = c.corners[(i + 1) % walls];
            area += 0.5 * (a[0] * b[1] - b[0] * a[1]);
            perimeter += std::hypot(b[0] - a[0], b[1] - a[1]);
        }
        const TTrace traced = Trace(design);
        const double eyring = Eyring(area, perimeter, c.alpha);
        EXPECT_NEAR(T30Of(traced.arrivals, 4, design.maxTime) / eyring, 1.0, 0.10)
            << "alpha " << c.alpha << ", scattering " << c.scattering << ", " << walls << " walls";
        EXPECT_EQ(traced.ends.escaped, 0);
    }
}

// Rendered and analysed: each octave band of the file decays by its own coefficient. Measured with the class 1
// octave filters of the analysis, whose skirts let a neighbouring band's slower decay into the fit where
// neighbours differ by much more than these tables do (the rays' own band energies decay exactly by theirs).
TEST(AccuratePhysics, EachOctaveBandOfTheFileDecaysByItsOwnAbsorption) {
    const TBands rising = {0.08, 0.09, 0.10, 0.12, 0.14, 0.17, 0.20, 0.24};
    const TBands falling = {0.24, 0.20, 0.17, 0.14, 0.12, 0.10, 0.09, 0.08};
    kvtest::TempDir dir;
    for (const TBands& alpha : {rising, falling}) {
        TDesignRecord design = Room(kRectangle, alpha, 1.0);
        AddMicrophone(design, 4, 4, 5.1, 2.9, 1.0);
        AddSource(design, 6, 2.3, 1.7, 20000, true);
        design.maxTime = 3.0;
        design.windowSize = 100;
        const std::string file = dir.File("bands.wav");
        TProcessSettings settings{sizeof(TProcessSettings), 2, KV_SIMD_BEST, 0, 0, nullptr, KV_ENGINE_ACCURATE};
        TErrorRecord error{};
        KV_processWith(&design, file.c_str(), &error, nullptr, nullptr, nullptr, 0, &settings);
        ASSERT_EQ(error.failed, 0) << error.message;
        const auto analysis = kv::analysis::AnalyzeImpulse(kv::analysis::ReadSignalFile(file));
        for (int band = 1; band <= 6; ++band) {
            const auto* measured = kv::analysis::FindBand(analysis.channels[0], kv::kOctaveCentreHz[band]);
            ASSERT_NE(measured, nullptr);
            EXPECT_NEAR(measured->t30.seconds / Eyring(40, 26, alpha[band]), 1.0, 0.10)
                << kv::kOctaveCentreHz[band] << " Hz, alpha " << alpha[band];
        }
    }
}

// The first reflection of one mirror wall, heard by microphones turned to it at several angles, and by
// microphones of two sizes: always the image source's energy, 1 / (2 pi d).
TEST(AccuratePhysics, MicrophonesHearTheSameEnergyAtEveryAngleAndSize) {
    struct Case {
        double incidenceDegrees;
        double length;
    };
    const Case cases[] = {{0, 0.5}, {30, 0.5}, {60, 0.5}, {85, 0.5}, {0, 1.0}, {60, 0.25}};
    for (const Case& c : cases) {
        // A mirror along y = 0 (lossless, closed by far absorbing walls), a source at (0, 2), the microphone at
        // (4, 3): the image at (0, -2) is 5.83 m away and arrives from the direction (4, 5).
        TDesignRecord design = Room({{-20, 0}, {20, 0}, {20, 30}, {-20, 30}}, Uniform(1.0), 0.0);
        kvtest::AddMaterial(design, 3, "Mirror", 1.0);
        for (int band = 0; band < KV_OCTAVE_COUNT; ++band) {
            design.materials[3].octaveAbsorption[band] = kv::EncodeCoefficient(0.0);
        }
        design.materials[3].scattering = kv::EncodeCoefficient(0.0);
        design.walls[0].material = 3;
        const double arrival = std::atan2(5.0, 4.0);
        // The microphone's wall turned so that its normal makes the incidence angle with the arriving ray.
        AddMicrophone(design, 4, 4, 4.0, 3.0, c.length, arrival + kPi / 2 + c.incidenceDegrees * kPi / 180);
        AddSource(design, 6, 0.0, 2.0, 200000);
        design.maxTime = 0.05;
        const TTrace traced = Trace(design);
        const double imageSeconds = std::hypot(4.0, 5.0) / kSpeed;
        double energy = 0.0;
        for (const TArrival& a : traced.arrivals) {
            if (std::fabs(a.timeSeconds - imageSeconds) < 0.002) {
                energy += BandEnergy(a, 4);
            }
        }
        EXPECT_NEAR(Db(energy * 2 * kPi * std::hypot(4.0, 5.0)), 0.0, 0.5)
            << c.incidenceDegrees << " degrees, " << c.length << " m";
    }
}

// Direct energy over reverberant energy in a diffuse room: the same for a microphone twice as long and for four
// times the rays (means over seeds).
TEST(AccuratePhysics, DirectToReverberantRatioIsFreeOfMicrophoneSizeAndRayCount) {
    const auto ratio = [](double length, int32_t rays) {
        double sum = 0.0;
        constexpr int kSeeds = 4;
        for (int seed = 0; seed < kSeeds; ++seed) {
            TDesignRecord design = Room(kRectangle, Uniform(0.2), 1.0);
            AddMicrophone(design, 4, 4, 5.1, 2.9, length);
            AddSource(design, 6, 2.3, 1.7, rays, true);
            design.randomSeed = 77 + seed;
            design.maxTime = 1.0;
            const TTrace traced = Trace(design);
            double direct = 0.0, reverberant = 0.0;
            for (size_t i = 0; i < traced.arrivals.size(); ++i) {
                (i == 0 ? direct : reverberant) += BandEnergy(traced.arrivals[i], 4);
            }
            sum += Db(direct / reverberant) / kSeeds;
        }
        return sum;
    };
    const double reference = ratio(0.5, 5000);
    EXPECT_NEAR(ratio(1.0, 5000), reference, 0.5);
    EXPECT_NEAR(ratio(0.5, 20000), reference, 0.5);
}

// The direct sound alone (a room of absorbers): 3 dB less per doubling of the distance, and a cardioid's
// published polar values (0.5 + 0.5 cos theta).
TEST(AccuratePhysics, DirectSoundFollowsTwoDimensionalSpreadingAndThePolarPattern) {
    struct Case {
        double distance;
        double offAxisDegrees;
        int pattern;
        double expectedDb;  // relative to an omni at 2 m
    };
    const Case cases[] = {{2, 0, 0, 0.0},    {4, 0, 0, -3.01},  {8, 0, 0, -6.02},  {4, 90, 0, -3.01},
                          {2, 0, 2, 0.0},    {2, 90, 2, -6.02}, {2, 60, 2, -2.50}, {2, 135, 2, -16.69},
                          {2, 30, 2, -0.60}, {2, 180, 2, -200}};
    double reference = 0.0;
    for (const Case& c : cases) {
        TDesignRecord design = Room({{-20, -20}, {20, -20}, {20, 20}, {-20, 20}}, Uniform(1.0), 0.0);
        // The microphone's most sensitive direction faces the source at 0 degrees off axis.
        const double facing = c.offAxisDegrees * kPi / 180;
        AddMicrophone(design, 4, 4, c.distance, 0.0, 0.2, facing - kPi / 2, c.pattern);
        AddSource(design, 6, 0.0, 0.0, 100);
        const TTrace traced = Trace(design);
        ASSERT_FALSE(traced.arrivals.empty());
        const double energy = BandEnergy(traced.arrivals[0], 4);
        if (c.distance == 2 && c.offAxisDegrees == 0 && c.pattern == 0) {
            reference = energy;
            EXPECT_NEAR(energy, 1.0 / (2 * kPi * 2), 1e-12);
        }
        if (c.expectedDb < -100) {
            EXPECT_LT(Db(energy / reference), -100.0);  // the cardioid's null
        } else {
            EXPECT_NEAR(Db(energy / reference), c.expectedDb, 0.05)
                << c.distance << " m, " << c.offAxisDegrees << " degrees, pattern " << c.pattern;
        }
    }
}

// With no absorption anywhere, the energy of the emitter stays in the room: once diffuse, a microphone hears c / S
// per second, and no ray leaves, whatever the scattering or the reflection cone.
TEST(AccuratePhysics, LosslessRoomKeepsItsEnergyAndEveryRay) {
    const double scatterings[] = {0.0, 0.3, 1.0};
    for (const double scattering : scatterings) {
        TDesignRecord design = Room(kRectangle, Uniform(0.0), scattering);
        AddMicrophone(design, 4, 4, 5.1, 2.9, 1.0);
        AddSource(design, 6, 2.3, 1.7, 20000, true);
        design.maxTime = 0.6;
        const TTrace traced = Trace(design);
        double energy = 0.0;
        for (const TArrival& a : traced.arrivals) {
            if (a.timeSeconds >= 0.2) {
                energy += BandEnergy(a, 4);
            }
        }
        EXPECT_EQ(traced.ends.escaped, 0) << scattering;
        EXPECT_EQ(traced.ends.absorbed, 0) << scattering;
        if (scattering > 0.0) {  // a mirror rectangle never becomes diffuse
            EXPECT_NEAR(energy / (kSpeed * 0.4 / 40.0), 1.0, 0.02) << scattering;
        }
    }
    // Materials without a scattering coefficient take it from their cone; the widest cones lose no ray either.
    for (const double coneDegrees : {0.0, 45.0, 90.0}) {
        TDesignRecord design = Room(kRectangle, Uniform(0.0), 0.0);
        design.materials[1].scattering = 0;
        design.materials[1].reflectionCone = coneDegrees * kPi / 180;
        AddMicrophone(design, 4, 4, 5.1, 2.9, 1.0);
        AddSource(design, 6, 2.3, 1.7, 5000, true);
        design.maxTime = 0.5;
        EXPECT_EQ(Trace(design).ends.escaped, 0) << coneDegrees;
    }
}

// Density splits late reflections into arrivals of equal energy around them: energy and clarity stay.
TEST(AccuratePhysics, DensityExtrasCarryNoEnergy) {
    const auto clarity = [](int32_t density, double& total) {
        TDesignRecord design = Room(kRectangle, Uniform(0.2), 1.0);
        AddMicrophone(design, 4, 4, 5.1, 2.9, 1.0);
        AddSource(design, 6, 2.3, 1.7, 20000, true);
        design.density = density;
        design.maxTime = 1.5;
        double early = 0.0, late = 0.0;
        for (const TArrival& a : Trace(design).arrivals) {
            (a.timeSeconds < 0.08 + std::hypot(2.8, 1.2) / kSpeed ? early : late) += BandEnergy(a, 4);
        }
        total = early + late;
        return Db(early / late);
    };
    double plainTotal = 0.0, denseTotal = 0.0;
    const double plain = clarity(0, plainTotal);
    const double dense = clarity(5, denseTotal);
    EXPECT_NEAR(dense, plain, 0.3);
    EXPECT_NEAR(Db(denseTotal / plainTotal), 0.0, 0.05);
}

}  // namespace

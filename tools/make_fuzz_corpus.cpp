// Writes the seed corpus of the fuzz harnesses into a folder: design/ holds a valid design file of every
// version KVD0..KVD5, material/ material files, block/ raw hrc blocks, json/ the examples and the seed design
// as JSON documents, signal/ short WAVs (float, 16-bit, and a stream whose data size is unknown).
#include "acoustics/impulse_signal.h"
#include "design/design_json.h"
#include "files/block_codec.h"
#include "files/design_file.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <sndfile.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A small hall: 12 walls on 12 vertices in three materials, two emitters in two groups, notes.
TDesignRecord SampleDesign() {
    TDesignRecord design;
    kv::MakeNewDesign(design);
    kv::SetTextField(design.designName, "Seed hall");
    kv::SetTextField(design.designAuthor, "Fuzz corpus");
    design.density = 2;
    design.panning = -0.25;
    design.directLevel = 5;
    design.preSilence = 1;
    design.manualNorm = 1;
    design.manualNormDb = -3.0;
    design.randomSeed = 1234;
    for (int m = 1; m < 3; ++m) {
        design.materials[m] = design.materials[0];
        kv::SetTextField(design.materials[m].name, m == 1 ? "Concrete" : "Curtain");
        design.materials[m].sustain = m == 1 ? 0.95 : 0.4;
        design.materials[m].reflectionCone = 0.3 * m;
        design.materials[m].colour = 0x00808080 * m;
    }
    const int corners = 12;
    for (int i = 0; i < corners; ++i) {
        const double angle = 2.0 * 3.141592653589793 * i / corners;
        design.vertices[i] = TVertexSlot{1, -1, 12.0 * std::cos(angle), 8.0 * std::sin(angle)};
        TWallSlot& wall = design.walls[i];
        wall.used = 1;
        wall.vertexA = i;
        wall.vertexB = (i + 1) % corners;
        wall.material = i % 3;
        wall.recepting = i % 4 == 0;
        wall.channel = i % 2;
        wall.mix = 0.8;
        wall.pattern = i % 5;
    }
    for (int e = 0; e < 2; ++e) {
        const int vertex = corners + e;
        design.vertices[vertex] = TVertexSlot{1, e, -2.0 + 4.0 * e, 0.5};
        TEmitterSlot& emitter = design.emitters[e];
        emitter.used = 1;
        emitter.vertex = vertex;
        emitter.angle = 1.5;
        emitter.rayCount = 5000;
        emitter.cone = 2.0;
        emitter.power = 1.0;
        emitter.group = e;
        emitter.useGlobalRays = static_cast<uint8_t>(e);
    }
    TGroupSlot& second = design.groups[1];
    second.used = 1;
    kv::SetTextField(second.name, "Balcony");
    second.ticked = 1;
    kv::SetTextField(design.notes, "Seed design for the fuzz harnesses: every slot kind is in use.");
    return design;
}

void Append(Bytes& out, const void* at, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(at);
    out.insert(out.end(), bytes, bytes + size);
}

// The block content of an older design file: the names, the version's options, 34-byte emitter and 27-byte
// wall slots, vertices, materials and (KVD3, KVD4) the notes.
Bytes OldLayout(const TDesignRecord& design, int version) {
    constexpr size_t kNamesSize = offsetof(TDesignRecord, maxTime);
    constexpr size_t kOptionsSize[] = {48, 56, 72, 72, 140};
    Bytes block;
    Append(block, &design, kNamesSize);
    if (version == 0) {
        Append(block, &design.maxTime, 8);
        Append(block, &design.minPower, 8);
        Append(block, &design.sampleRate, 4);
        Append(block, &design.windowType, 4);
        Append(block, &design.windowSize, 4);
        Append(block, &design.airFactor, 8);
        Append(block, &design.scale, 8);
        Append(block, &design.randomSeed, 4);
    } else {
        Append(block, reinterpret_cast<const uint8_t*>(&design) + kNamesSize, kOptionsSize[version]);
    }
    for (const TEmitterSlot& emitter : design.emitters) {
        Append(block, &emitter, 34);
    }
    for (const TWallSlot& wall : design.walls) {
        Append(block, &wall, 27);
    }
    Append(block, design.vertices, sizeof design.vertices);
    Append(block, design.materials, sizeof design.materials);
    if (version >= 3) {
        Append(block, design.notes, sizeof design.notes);
    }
    return block;
}

bool WriteFile(const std::filesystem::path& path, const std::string& signature, const Bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(signature.data(), static_cast<std::streamsize>(signature.size()));
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    return static_cast<bool>(out);
}

Bytes EncodeBlock(const Bytes& data) { return kv::EncodeBlock(data.data(), data.size()); }

bool WriteText(const std::filesystem::path& path, const std::string& text) { return WriteFile(path, text, {}); }

// A decaying tone of 64 frames in every channel.
kv::analysis::TSignal ShortSignal(int channelCount) {
    kv::analysis::TSignal signal;
    signal.sampleRateHz = 48000;
    signal.channels.assign(channelCount, std::vector<double>(64));
    for (int c = 0; c < channelCount; ++c) {
        for (size_t n = 0; n < 64; ++n) {
            signal.channels[c][n] = std::exp(-0.05 * static_cast<double>(n)) *
                                    std::sin(0.3 * static_cast<double>(n + static_cast<size_t>(c)));
        }
    }
    return signal;
}

bool WriteSignals(const std::filesystem::path& folder) {
    kv::analysis::WriteFloatWav((folder / "float-stereo.wav").string(), ShortSignal(2));
    SF_INFO info{0, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* file = sf_open((folder / "pcm16-mono.wav").c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const kv::analysis::TSignal mono = ShortSignal(1);
    const std::vector<double>& samples = mono.channels[0];
    sf_writef_double(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    // The 16-bit file as a stream writes it: data size 0xFFFFFFFF (a plain 44-byte header), then a list.
    std::ifstream in(folder / "pcm16-mono.wav", std::ios::binary);
    Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stream.size() < 44) {
        return false;
    }
    std::memset(&stream[40], 0xFF, 4);
    const char list[] = "LIST\x0c\x00\x00\x00INFOISFT\x00\x00\x00\x00";
    stream.insert(stream.end(), list, list + sizeof list - 1);
    return WriteFile(folder / "streamed.wav", "", stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (const char* part : {"design", "material", "block", "json", "signal"}) {
        std::filesystem::create_directories(folder / part);
    }
    const TDesignRecord design = SampleDesign();
    Bytes record;
    Append(record, &design, sizeof design);

    bool ok = true;
    for (int version = 0; version < 5; ++version) {
        const Bytes layout = OldLayout(design, version);
        if (layout.size() != kv::DesignBlockSize(version)) {
            std::fprintf(stderr, "KVD%d layout is %zu bytes, the loader expects %zu\n", version, layout.size(),
                         kv::DesignBlockSize(version));
            return 1;
        }
        const std::string signature = "KVD" + std::to_string(version);
        ok &= WriteFile(folder / "design" / (signature + ".kvd"), signature, EncodeBlock(layout));
    }
    ok &= WriteFile(folder / "design" / "KVD5.kvd", "KVD5", EncodeBlock(record));

    for (int m = 0; m < 3; ++m) {
        Bytes slot;
        Append(slot, &design.materials[m], sizeof design.materials[m]);
        ok &= WriteFile(folder / "material" / ("slot" + std::to_string(m) + ".kvm"), "KVM0", slot);
    }

    const std::string text = kv::TextField(design.notes);
    const struct {
        const char* name;
        Bytes data;
    } blocks[] = {
        {"empty", {}},
        {"abc", {'a', 'b', 'c'}},
        {"zeros", Bytes(sizeof design, 0)},
        {"notes", Bytes(text.begin(), text.end())},
        {"design", record},
    };
    for (const auto& block : blocks) {
        ok &= WriteFile(folder / "block" / (std::string(block.name) + ".hrc"), "", EncodeBlock(block.data));
    }

    ok &= WriteText(folder / "json" / "seed-hall.json", kelvara::ExportDesignJson(design));
    for (const auto& entry : std::filesystem::directory_iterator(KV_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".kvd") {
            continue;
        }
        TDesignRecord example;
        TErrorRecord error{};
        KV_loadSetup(entry.path().c_str(), &example, &error);
        ok &= !error.failed && WriteText(folder / "json" / entry.path().filename().replace_extension(".json"),
                                         kelvara::ExportDesignJson(example));
    }
    ok &= WriteSignals(folder / "signal");
    return ok ? 0 : 1;
}

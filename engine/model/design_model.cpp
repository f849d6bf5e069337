#include "model/design_model.h"

#include "core/error.h"

#include "kv/design_record.hpp"

#include <cmath>

namespace kv {
namespace {

// Slot references come from files; a reference outside its array stops the build before anything reads it.
void CheckIndex(int32_t index, int32_t count, const char* owner, int ownerSlot, const char* what) {
    if (index < 0 || index >= count) {
        Fail("%s slot %d refers to %s %d, outside 0..%d", owner, ownerSlot, what, index, count - 1);
    }
}

TWall BuildWall(const TDesignRecord& design, int slotIndex, const TMaterialList& materials) {
    const TWallSlot& slot = design.walls[slotIndex];
    CheckIndex(slot.vertexA, KV_MAX_VERTICES, "Wall", slotIndex, "vertex");
    CheckIndex(slot.vertexB, KV_MAX_VERTICES, "Wall", slotIndex, "vertex");
    CheckIndex(slot.material, KV_MAX_MATERIALS, "Wall", slotIndex, "material");
    if (slot.recepting) {
        CheckIndex(slot.channel, KV_MAX_CHANNELS, "Wall", slotIndex, "channel");
    }
    const double scale = design.scale;
    const TVertexSlot& a = design.vertices[slot.vertexA];
    const TVertexSlot& b = design.vertices[slot.vertexB];
    TWall wall;
    wall.x1 = a.x * scale;
    wall.y1 = a.y * scale;
    wall.x2 = b.x * scale;
    wall.y2 = b.y * scale;
    wall.midX = (wall.x1 + wall.x2) * 0.5;
    wall.midY = (wall.y1 + wall.y2) * 0.5;
    wall.angle = std::atan2(wall.y2 - wall.y1, wall.x2 - wall.x1);
    wall.transparent = slot.transparent != 0;
    wall.recepting = slot.recepting != 0;
    wall.materialName = TextField(design.materials[slot.material].name);
    wall.channel = slot.channel;
    wall.mix = slot.mix;
    wall.pattern = slot.pattern;
    wall.patternFactor = PatternFactor(slot.pattern);
    wall.material = &materials.Find(wall.materialName);
    return wall;
}

TEmitter BuildEmitter(const TDesignRecord& design, int slotIndex) {
    const TEmitterSlot& slot = design.emitters[slotIndex];
    CheckIndex(slot.vertex, KV_MAX_VERTICES, "Emitter", slotIndex, "vertex");
    CheckIndex(slot.group, KV_MAX_GROUPS, "Emitter", slotIndex, "group");
    const TVertexSlot& at = design.vertices[slot.vertex];
    TEmitter emitter;
    emitter.x = at.x * design.scale;
    emitter.y = at.y * design.scale;
    emitter.angle = slot.angle;
    emitter.rayCount = slot.useGlobalRays != 0 ? design.globalRays : slot.rayCount;
    emitter.cone = slot.cone;
    emitter.randomEmit = slot.randomEmit != 0;
    emitter.power = slot.power;
    emitter.group = slot.group;
    return emitter;
}

TOptions BuildOptions(const TDesignRecord& design) {
    TOptions options;
    options.maxTime = design.maxTime;
    options.minPower = design.minPower;
    options.sampleRate = design.sampleRate < 44100 ? 44100 : design.sampleRate;
    options.bitDepth = design.bitDepth;
    options.windowType = design.windowType;
    options.windowSize = design.windowSize;
    options.airFactor = design.airFactor;
    options.randomSeed = design.randomSeed;
    options.density = design.density;
    options.panning = design.panning;
    options.stereoWidth = design.stereoWidth;
    options.syncTail = design.syncTail;
    options.directLevel = design.directLevel;
    options.designName = TextField(design.designName);
    options.designAuthor = TextField(design.designAuthor);
    options.preSilence = design.preSilence;
    options.manualNorm = design.manualNorm;
    options.manualNormGain = std::pow(10.0, (design.manualNormDb + 48.0) * 0.05);
    options.globalRays = design.globalRays;
    return options;
}

}  // namespace

double PatternFactor(int32_t pattern) {
    switch (pattern) {
        case 1:
            return 0.25;
        case 2:
            return 0.5;
        case 3:
            return 0.75;
        case 4:
            return 1.0;
        default:
            return 0.0;
    }
}

const TMaterial& TMaterialList::Add(const TDesignRecord& design, int slotIndex) {
    const TMaterialSlot& slot = design.materials[slotIndex];
    auto material = std::make_unique<TMaterial>();
    material->name = TextField(slot.name);
    material->sustain = slot.sustain;
    material->reflectionCone = slot.reflectionCone;
    for (int k = 0; k < kBandCount; ++k) {
        material->bandGain[k] = slot.bandGain[k];
    }
    material->absorption = OctaveAbsorptionOf(slot);
    material->scattering = ScatteringOf(slot);
    material->climate = AirClimateOf(slot);
    const auto [at, inserted] = items_.try_emplace(material->name, nullptr);
    if (!inserted) {
        Fail("Duplicate BBTree item");
    }
    at->second = std::move(material);
    return *at->second;
}

const TMaterial* TMaterialList::Lookup(const std::string& name) const {
    const auto at = items_.find(name);
    return at == items_.end() ? nullptr : at->second.get();
}

const TMaterial& TMaterialList::Find(const std::string& name) const {
    const TMaterial* material = Lookup(name);
    if (material == nullptr) {
        Fail("Material \"%s\" not found", name.c_str());
    }
    return *material;
}

TDesignModel::TDesignModel(const TDesignRecord& design) {
    for (int i = 0; i < KV_MAX_MATERIALS; ++i) {
        if (design.materials[i].used) {
            materials.Add(design, i);
        }
    }
    for (int i = 0; i < KV_MAX_WALLS; ++i) {
        if (design.walls[i].used) {
            walls.push_back(BuildWall(design, i, materials));
        }
    }
    for (int i = 0; i < KV_MAX_EMITTERS; ++i) {
        if (design.emitters[i].used) {
            emitters.push_back(BuildEmitter(design, i));
        }
    }
    for (int i = 0; i < KV_MAX_GROUPS; ++i) {
        groups[i].name = TextField(design.groups[i].name);
    }
    options = BuildOptions(design);
    for (int band = 0; band < kOctaveCount; ++band) {
        // Air of a factor above 1 (or none that is a number) would amplify without bound: it takes nothing.
        const double nepers = AirLossPerMetre(design, kOctaveCentreHz[band]);
        airAttenuationPerMetre[band] = nepers > 0.0 ? nepers : 0.0;
    }
}

}  // namespace kv

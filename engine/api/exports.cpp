// The exports of the engine library. Each one checks its pointers, turns its C arguments into engine calls and
// reports through the caller's error record; nothing is thrown across this boundary.
#include "api/guard.h"
#include "core/error.h"
#include "files/design_file.h"
#include "files/material_file.h"
#include "generation.h"

#include "kv/kv.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

namespace {

void Require(const void* pointer, const char* what) {
    if (pointer == nullptr) {
        kv::Fail("No %s given (null pointer)", what);
    }
}

// The part of a caller's versioned struct that this engine knows: fields beyond the caller's size keep their
// defaults (zero), and bytes beyond what this engine knows must be zero, since they would ask for something it
// cannot do. `what` names the struct in messages, in lower case ("settings").
template <typename Versioned>
Versioned KnownPart(const Versioned& caller, const char* what) {
    const uint32_t size = caller.size;
    if (size < sizeof caller.size) {
        kv::Fail("Invalid %s size %u", what, size);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&caller);
    if (size > sizeof(Versioned) &&
        std::any_of(bytes + sizeof(Versioned), bytes + size, [](unsigned char b) { return b != 0; })) {
        std::string named = what;
        named[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(named[0])));
        kv::Fail("%s of %u bytes ask for more than this engine knows (%zu bytes)", named.c_str(), size,
                 sizeof(Versioned));
    }
    Versioned known{};
    std::copy(bytes, bytes + std::min<size_t>(size, sizeof known), reinterpret_cast<unsigned char*>(&known));
    return known;
}

// The run settings of `settings`, the defaults for null.
kv::TRunSettings RunSettingsOf(const TProcessSettings* settings) {
    kv::TRunSettings run = kv::DefaultRunSettings();
    if (settings == nullptr) {
        return run;
    }
    const TProcessSettings known = KnownPart(*settings, "settings");
    if (known.threadCount < 0) {
        kv::Fail("Invalid thread count %d", known.threadCount);
    }
    if (known.threadCount > 0) {
        run.threadCount = known.threadCount;
    }
    if ((known.flags & ~(KV_SETTINGS_DITHER_SEED | KV_SETTINGS_EXTENSIBLE_WAV)) != 0) {
        kv::Fail("Unknown settings flags 0x%x", known.flags);
    }
    run.extensibleWave = (known.flags & KV_SETTINGS_EXTENSIBLE_WAV) != 0;
    run.stop = known.stop;
    if ((known.flags & KV_SETTINGS_DITHER_SEED) != 0) {
        if (known.ditherSeed > KV_MAX_DITHER_SEED) {
            kv::Fail("Invalid dither seed %u, outside 0..%u", known.ditherSeed, KV_MAX_DITHER_SEED);
        }
        run.ditherSeed = known.ditherSeed;
    }
    if (known.statistics != nullptr && known.statistics->size < sizeof known.statistics->size) {
        kv::Fail("Invalid statistics size %u", known.statistics->size);
    }
    run.statistics = known.statistics;
    switch (known.engine) {
        case KV_ENGINE_CLASSIC:
            run.engine = kv::EEngine::Classic;
            break;
        case KV_ENGINE_ACCURATE:
            run.engine = kv::EEngine::Accurate;
            break;
        default:
            kv::Fail("Invalid engine %d", known.engine);
    }
    switch (known.simdLevel) {
        case KV_SIMD_BEST:
            break;
        case KV_SIMD_SCALAR:
            run.simd = kv::ESimdLevel::Scalar;
            break;
        case KV_SIMD_AVX2:
            run.simd = kv::SupportedAtMost(kv::ESimdLevel::Avx2);
            break;
        case KV_SIMD_AVX512:
            run.simd = kv::SupportedAtMost(kv::ESimdLevel::Avx512);
            break;
        default:
            kv::Fail("Invalid instruction set level %d", known.simdLevel);
    }
    return run;
}

void Process(const TDesignRecord* design, const char* outputFile, TErrorRecord* error, uint8_t* cancel,
             TProgressCallback progress, void* user, int32_t group, const TProcessSettings* settings) {
    uint8_t ownCancel = 0;  // a caller without a cancel byte cannot cancel
    volatile uint8_t* cancelByte = cancel != nullptr ? cancel : &ownCancel;
    kv::Guarded(error, [&] {
        Require(design, "design record");
        Require(outputFile, "output file name");
        kv::RunGeneration(*design, outputFile, cancelByte, progress, user, group, RunSettingsOf(settings));
    });
}

}  // namespace

extern "C" {

KV_EXPORT int32_t KV_getVersion(void) { return KV_INTERFACE_VERSION; }

KV_EXPORT void KV_process(const TDesignRecord* design, const char* outputFile, TErrorRecord* error, uint8_t* cancel,
                          TProgressCallback progress, void* user, int32_t group) {
    Process(design, outputFile, error, cancel, progress, user, group, nullptr);
}

KV_EXPORT void KV_processWith(const TDesignRecord* design, const char* outputFile, TErrorRecord* error, uint8_t* cancel,
                              TProgressCallback progress, void* user, int32_t group, const TProcessSettings* settings) {
    Process(design, outputFile, error, cancel, progress, user, group, settings);
}

KV_EXPORT void KV_renderInto(const TDesignRecord* design, int32_t group, const TImpulseBuffer* impulse,
                             const TProcessSettings* settings, uint8_t* cancel, TProgressCallback progress, void* user,
                             TErrorRecord* error) {
    uint8_t ownCancel = 0;
    volatile uint8_t* cancelByte = cancel != nullptr ? cancel : &ownCancel;
    kv::Guarded(error, [&] {
        Require(design, "design record");
        Require(impulse, "impulse buffer");
        const TImpulseBuffer buffer = KnownPart(*impulse, "impulse buffer");
        if (buffer.reserve == nullptr) {
            kv::Fail("No reserve function given (null pointer)");
        }
        const auto reserve = [&buffer](int32_t channelCount, int64_t frameCount) {
            return buffer.reserve(channelCount, frameCount, buffer.user);
        };
        kv::RenderIntoMemory(*design, reserve, cancelByte, progress, user, group, RunSettingsOf(settings));
    });
}

KV_EXPORT void KV_traceRays(const TDesignRecord* design, int32_t group, int32_t emitter, int32_t rayCount,
                            int32_t engine, TRayPaths* paths, TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(design, "design record");
        Require(paths, "ray path record");
        // Records made before firstRay end where it starts: they trace from the first ray.
        const uint32_t size = paths->size;
        if (size < offsetof(TRayPaths, firstRay)) {
            kv::Fail("Invalid ray path record size %u", size);
        }
        const int32_t firstRay = size >= offsetof(TRayPaths, firstRay) + sizeof paths->firstRay ? paths->firstRay : 0;
        if (firstRay < 0) {
            kv::Fail("Invalid first ray %d, at least 0", firstRay);
        }
        if (engine != KV_ENGINE_CLASSIC && engine != KV_ENGINE_ACCURATE) {
            kv::Fail("Invalid engine %d", engine);
        }
        kv::TraceRayPaths(*design, group, emitter, firstRay, rayCount, static_cast<kv::EEngine>(engine), *paths);
    });
}

KV_EXPORT void KV_loadSetup(const char* file, TDesignRecord* design, TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(file, "design file name");
        Require(design, "design record");
        kv::LoadDesignFile(file, *design);
    });
}

KV_EXPORT void KV_saveSetup(const char* file, const TDesignRecord* design, TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(file, "design file name");
        Require(design, "design record");
        kv::SaveDesignFile(file, *design);
    });
}

KV_EXPORT void KV_loadMaterial(const char* file, TMaterialSlot* slot, TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(file, "material file name");
        Require(slot, "material slot");
        kv::LoadMaterialFile(file, *slot);
    });
}

KV_EXPORT void KV_saveMaterial(const char* file, const TMaterialSlot* slot, TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(file, "material file name");
        Require(slot, "material slot");
        kv::SaveMaterialFile(file, *slot);
    });
}

}  // extern "C"

// The exports of the engine library. Each one checks its pointers, turns its C arguments into engine calls and
// reports through the caller's error record; nothing is thrown across this boundary.
#include "api/guard.h"
#include "core/error.h"
#include "files/design_file.h"
#include "files/material_file.h"
#include "generation.h"

#include "kv/kv.h"

#include <algorithm>
#include <cstddef>

namespace {

void Require(const void* pointer, const char* what) {
    if (pointer == nullptr) {
        kv::Fail("No %s given (null pointer)", what);
    }
}

// The run settings of `settings`: fields beyond the caller's size keep their defaults, and bytes beyond what
// this engine knows must be zero, since they would ask for something it cannot do.
kv::TRunSettings RunSettingsOf(const TProcessSettings* settings) {
    kv::TRunSettings run = kv::DefaultRunSettings();
    if (settings == nullptr) {
        return run;
    }
    const uint32_t size = settings->size;
    if (size < sizeof settings->size) {
        kv::Fail("Invalid settings size %u", size);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(settings);
    if (size > sizeof(TProcessSettings) &&
        std::any_of(bytes + sizeof(TProcessSettings), bytes + size, [](unsigned char b) { return b != 0; })) {
        kv::Fail("Settings of %u bytes ask for more than this engine knows (%zu bytes)", size,
                 sizeof(TProcessSettings));
    }
    TProcessSettings known{};
    std::copy(bytes, bytes + std::min<size_t>(size, sizeof known), reinterpret_cast<unsigned char*>(&known));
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

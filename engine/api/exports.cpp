// The six exports of the engine library. Each one turns its C arguments into engine calls and reports
// through the caller's error record; nothing is thrown across this boundary.
#include "api/guard.h"
#include "files/design_file.h"
#include "generation.h"
#include "files/material_file.h"
#include "kv/kv.h"

extern "C" {

KV_EXPORT int32_t KV_getVersion(void) { return KV_INTERFACE_VERSION; }

KV_EXPORT void KV_process(const TDesignRecord* design, const char* outputFile, TErrorRecord* error,
                          uint8_t* cancel, TProgressCallback progress, void* user, int32_t group) {
    uint8_t ownCancel = 0;  // a caller without a cancel byte cannot cancel
    volatile uint8_t* cancelByte = cancel != nullptr ? cancel : &ownCancel;
    kv::Guarded(error, [&] {
        kv::RunGeneration(*design, outputFile, cancelByte, progress, user, group, kv::RunSettingsFromEnvironment());
    });
}

KV_EXPORT void KV_loadSetup(const char* file, TDesignRecord* design, TErrorRecord* error) {
    kv::Guarded(error, [&] { kv::LoadDesignFile(file, *design); });
}

KV_EXPORT void KV_saveSetup(const char* file, const TDesignRecord* design, TErrorRecord* error) {
    kv::Guarded(error, [&] { kv::SaveDesignFile(file, *design); });
}

KV_EXPORT void KV_loadMaterial(const char* file, TMaterialSlot* slot, TErrorRecord* error) {
    kv::Guarded(error, [&] { kv::LoadMaterialFile(file, *slot); });
}

KV_EXPORT void KV_saveMaterial(const char* file, const TMaterialSlot* slot, TErrorRecord* error) {
    kv::Guarded(error, [&] { kv::SaveMaterialFile(file, *slot); });
}

}  // extern "C"

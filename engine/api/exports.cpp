// The six exports of the engine library. Each one turns its C arguments into engine calls and reports
// through the caller's error record; nothing is thrown across this boundary.
#include "api/guard.h"
#include "files/design_file.h"
#include "files/material_file.h"
#include "kv/kv.h"

extern "C" {

KV_EXPORT int32_t KV_getVersion(void) { return KV_INTERFACE_VERSION; }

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

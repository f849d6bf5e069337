// Any file through KV_loadMaterial: a failed load leaves the slot exactly as it was, and a slot that held
// the air material keeps its name.
#include "fuzz_file.h"

#include "kv/kv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& fileName = kvfuzz::WriteScratchFile("kv-fuzz-material-", data, size);

    TMaterialSlot before;
    kvfuzz::FillWithPattern(&before, sizeof before);
    // Half of the inputs meet a slot holding the air material.
    const bool air = size % 2 == 1;
    if (air) {
        std::memset(before.name, 0, sizeof before.name);
        std::memcpy(before.name, KV_AIR_MATERIAL_NAME, sizeof KV_AIR_MATERIAL_NAME);
    }
    TMaterialSlot slot = before;
    TErrorRecord error{};
    KV_loadMaterial(fileName.c_str(), &slot, &error);

    if (error.failed) {
        if (std::memcmp(&slot, &before, sizeof slot) != 0) {
            std::abort();
        }
    } else if (air && std::memcmp(slot.name, before.name, sizeof slot.name) != 0) {
        std::abort();
    }
    return 0;
}

// Any file through KV_loadSetup: a failed load leaves the caller's record exactly as it was, and a
// successful one leaves the default group and a global ray count in place.
#include "fuzz_file.h"

#include "kv/kv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& fileName = kvfuzz::WriteScratchFile("kv-fuzz-design-", data, size);

    static const TDesignRecord before = [] {
        TDesignRecord record;
        kvfuzz::FillWithPattern(&record, sizeof record);
        return record;
    }();
    static TDesignRecord design;
    std::memcpy(&design, &before, sizeof design);
    TErrorRecord error{};
    KV_loadSetup(fileName.c_str(), &design, &error);

    if (error.failed) {
        if (std::memcmp(&design, &before, sizeof design) != 0) {
            std::abort();
        }
    } else if (design.groups[0].used == 0 || design.globalRays == 0) {
        std::abort();
    }
    return 0;
}

// Any file through KV_loadSetup and, when it loads, through a render by each engine cut down to a few rays and a
// short impulse: the render either fails with a message and writes nothing, or writes an impulse whose samples
// are all finite.
#include "fuzz_file.h"
#include "support/quick_render.h"

#include "kv/kv.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks the impulse file the engine writes: the canonical 44-byte header, then the samples, which are finite by
// construction when they are integers and must be checked when they are 32-bit floats.
void CheckImpulseFile(const std::string& fileName) {
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        std::abort();
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
    constexpr size_t kHeaderSize = 44;
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0 || std::memcmp(bytes.data() + 36, "data", 4) != 0) {
        std::abort();
    }
    uint32_t dataSize;
    std::memcpy(&dataSize, bytes.data() + 40, 4);
    if (dataSize > bytes.size() - kHeaderSize) {  // zero frames is valid: nothing arrived in time
        std::abort();
    }
    const bool floats = bytes[20] == 3;
    for (size_t at = kHeaderSize; floats && at + 4 <= kHeaderSize + dataSize; at += 4) {
        float sample;
        std::memcpy(&sample, bytes.data() + at, 4);
        if (!std::isfinite(sample)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& fileName = kvfuzz::WriteScratchFile("kv-fuzz-render-", data, size);
    static const std::string output = fileName + ".wav";

    static TDesignRecord design;
    TErrorRecord error{};
    KV_loadSetup(fileName.c_str(), &design, &error);
    if (error.failed) {
        return 0;
    }
    kvtest::CapForQuickRender(design);
    // Each engine. One thread: a fuzz run is repeatable, and the sanitizers see every step of it on one stack.
    for (const int32_t engine : {KV_ENGINE_CLASSIC, KV_ENGINE_ACCURATE}) {
        const TProcessSettings settings{sizeof(TProcessSettings), 1, KV_SIMD_BEST, 0, 0, nullptr, engine};
        KV_processWith(&design, output.c_str(), &error, nullptr, nullptr, nullptr, kvtest::GroupToRender(design),
                       &settings);
        if (error.failed) {
            if (error.message[0] == '\0' || std::filesystem::exists(output)) {
                std::abort();
            }
            continue;
        }
        CheckImpulseFile(output);
        std::filesystem::remove(output);
    }
    return 0;
}

/*
 * Turns the core count and two environment words into engine settings; text that cannot be used
 * falls back to a default instead of failing. The lookups between an engine's number and its name
 * both search kEngineNames, so one new entry there serves both directions.
 */
#include "jobs/run_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kelvara {

int32_t ThreadCountFor(int32_t cores, const char* cap) {
    // The library may report 0 cores when it cannot tell; that becomes 1.
    int32_t threads = std::max(cores, 1);
    if (cap != nullptr) {
        int32_t limit = 0;
        const char* end = cap + std::strlen(cap);
        const auto [stop, error] = std::from_chars(cap, end, limit);
        // The whole text must parse: "4x" stops early, and an overflowing number sets an error.
        // With 8 cores, "4" gives 4 and "16" still gives 8.
        if (error == std::errc() && stop == end && limit >= 1) {
            threads = std::min(threads, limit);
        }
    }
    return threads;
}

int32_t SimdLevelFor(const char* word) {
    struct Level {
        const char* word;
        int32_t level;
    };
    constexpr Level kLevels[] = {{"scalar", KV_SIMD_SCALAR}, {"avx2", KV_SIMD_AVX2}, {"avx512", KV_SIMD_AVX512}};
    for (const Level& level : kLevels) {
        if (word != nullptr && std::strcmp(word, level.word) == 0) {
            return level.level;
        }
    }
    return KV_SIMD_BEST;
}

TProcessSettings ProcessSettingsFromEnvironment() {
    const auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    TProcessSettings settings{};
    settings.size = sizeof settings;
    settings.threadCount = ThreadCountFor(cores, std::getenv("KELVARA_THREADS"));
    settings.simdLevel = SimdLevelFor(std::getenv("KELVARA_SIMD"));
    return settings;
}

std::string_view EngineName(int32_t engine) {
    for (const TEngineName& known : kEngineNames) {
        if (known.engine == engine) {
            return known.name;
        }
    }
    // An unknown number gets the default engine's name, whereas EngineNamed returns nothing for an
    // unknown name.
    return kEngineNames.front().name;
}

std::optional<int32_t> EngineNamed(std::string_view name) {
    for (const TEngineName& known : kEngineNames) {
        if (known.name == name) {
            return known.engine;
        }
    }
    return std::nullopt;
}

}  // namespace kelvara

// How the program asks the engine to use the machine: read from the environment once at start-up and handed
// to every render.
#pragma once

#include "kv/kv.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvara {

// `cores` (at least 1), capped by `cap`, the text of KELVARA_THREADS, when that is a whole number of at least 1;
// any other text, or none (null), caps nothing.
int32_t ThreadCountFor(int32_t cores, const char* cap);

// The instruction-set level that `word`, the text of KELVARA_SIMD, names ("scalar", "avx2", "avx512"); any
// other text, or none (null), asks for the best one.
int32_t SimdLevelFor(const char* word);

// The engines by the names users type and read (options, reports, the status bar), the default first.
struct TEngineName {
    int32_t engine;
    std::string_view name;
};
inline constexpr std::array<TEngineName, 2> kEngineNames = {
    {{KV_ENGINE_ACCURATE, "accurate"}, {KV_ENGINE_CLASSIC, "classic"}}};
std::string_view EngineName(int32_t engine);
std::optional<int32_t> EngineNamed(std::string_view name);

// Every core unless KELVARA_THREADS caps them, the widest supported level unless KELVARA_SIMD names a lower one.
TProcessSettings ProcessSettingsFromEnvironment();

}  // namespace kelvara

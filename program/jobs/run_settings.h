// How the program asks the engine to use the machine: read from the environment once at start-up and handed
// to every render.
#pragma once

#include "kv/kv.h"

#include <cstdint>

namespace kelvara {

// `cores` (at least 1), capped by `cap`, the text of KELVARA_THREADS, when that is a whole number of at least 1;
// any other text, or none (null), caps nothing.
int32_t ThreadCountFor(int32_t cores, const char* cap);

// The instruction-set level that `word`, the text of KELVARA_SIMD, names ("scalar", "avx2", "avx512"); any
// other text, or none (null), asks for the best one.
int32_t SimdLevelFor(const char* word);

// Every core unless KELVARA_THREADS caps them, the widest supported level unless KELVARA_SIMD names a lower one.
TProcessSettings ProcessSettingsFromEnvironment();

}  // namespace kelvara

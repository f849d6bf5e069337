// One generation run: a design record and an emitter group become one impulse file.
#pragma once

#include <cstdint>
#include <string>

#include "kv/kv.h"
#include "simd/simd.h"

namespace kv {

// How a run uses the machine.
struct TRunSettings {
    int32_t threadCount = 1;  // threads in all, the caller's included; 1 runs everything on the caller's thread
    ESimdLevel simd = ESimdLevel::Scalar;
};

// Every core, capped by KELVARA_THREADS; the widest supported instruction set, or the one KELVARA_SIMD names.
TRunSettings RunSettingsFromEnvironment();

// `cores` (at least 1), capped by `cap`, the text of KELVARA_THREADS, when that is a whole number of at least 1;
// any other text, or none (null), caps nothing.
int32_t ThreadCountFor(int32_t cores, const char* cap);

// The title written into the impulse file of `group`.
std::string ImpulseTitle(const TDesignRecord& design, const std::string& outputFile, int32_t group);

// Clears `cancel`, builds the model and the tracer, traces the group and, unless cancelled, writes the file.
// Returns false when the cancel byte stopped the run (no file is written then). The tracer runs on the caller's
// thread, which also calls `progress`; arrivals are rendered on the run's threads meanwhile. The file is the
// same, bit for bit, whatever the settings.
bool RunGeneration(const TDesignRecord& design, const std::string& outputFile, volatile uint8_t* cancel,
                   TProgressCallback progress, void* user, int32_t group, const TRunSettings& settings);

}  // namespace kv

// One generation run: a design record and an emitter group become one impulse file.
#pragma once

#include <cstdint>
#include <string>

#include "kv/kv.h"

namespace kv {

// The title written into the impulse file of `group`.
std::string ImpulseTitle(const TDesignRecord& design, const std::string& outputFile, int32_t group);

// Clears `cancel`, builds the model and the tracer, traces the group and, unless cancelled, writes the file.
// Returns false when the cancel byte stopped the run (no file is written then).
bool RunGeneration(const TDesignRecord& design, const std::string& outputFile, volatile uint8_t* cancel,
                   TProgressCallback progress, void* user, int32_t group);

}  // namespace kv

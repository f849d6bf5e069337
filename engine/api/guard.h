// The C boundary: runs one export's work and turns whatever it raises into the caller's error record.
#pragma once

#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "core/error.h"
#include "kv/kv.h"

namespace kv {

// Copies `text` into the record: up to 128 characters, zero-filled when shorter, no terminator otherwise.
inline void ReportFailure(TErrorRecord* error, std::string_view text) noexcept {
    if (error == nullptr) {
        return;
    }
    error->failed = 1;
    std::memset(error->message, 0, sizeof error->message);
    std::memcpy(error->message, text.data(), text.size() < sizeof error->message ? text.size() : sizeof error->message);
}

template <typename Work>
void Guarded(TErrorRecord* error, Work&& work) noexcept {
    try {
        work();
        if (error != nullptr) {
            error->failed = 0;
        }
    } catch (const EEngineError& failure) {
        ReportFailure(error, failure.what());
    } catch (const std::bad_alloc&) {
        ReportFailure(error, "Out of memory");
    } catch (const std::exception& failure) {
        ReportFailure(error, failure.what());
    } catch (...) {
        ReportFailure(error, "Unknown engine error");
    }
}

}  // namespace kv

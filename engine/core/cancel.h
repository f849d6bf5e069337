// What stops a run: the caller's cancel byte and, when given, a stop flag that a caller shares among runs.
// Either counts once non-zero. Callers raise them from other threads or from signal handlers, so both are read
// with atomic loads.
#pragma once

#include <cstdint>

namespace kv {

class TCancel {
  public:
    // Either may be null: it never counts then.
    TCancel(const volatile uint8_t* byte, const volatile uint8_t* stop = nullptr) : byte_(byte), stop_(stop) {}

    bool Requested() const { return Raised(byte_) || Raised(stop_); }

  private:
    static bool Raised(const volatile uint8_t* flag) {
        return flag != nullptr && __atomic_load_n(flag, __ATOMIC_RELAXED) != 0;
    }

    const volatile uint8_t* byte_;
    const volatile uint8_t* stop_;
};

}  // namespace kv

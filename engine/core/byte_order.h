// Little-endian field helpers for the byte-exact formats (block headers, WAV headers).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kv {

// The design record and material slots are copied as raw bytes; that is only right on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the engine's formats assume a little-endian host");

inline void WriteU16LE(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteU32LE(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t ReadU16LE(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

inline uint32_t ReadU32LE(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline void WriteF64LE(uint8_t* at, double value) { std::memcpy(at, &value, sizeof value); }

inline double ReadF64LE(const uint8_t* at) {
    double value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace kv

// The fields of the design record and its slots in file order, each stored as its little-endian bytes. One list
// serves both directions: VisitDesign and the slot visitors hand every field to `io`, a TFieldReader (which
// fills the fields) or a TFieldWriter (which stores them).
#pragma once

#include "core/byte_order.h"

#include "kv/design.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kv {

class TFieldWriter {
  public:
    static constexpr bool kReading = false;

    void U8(uint8_t value) { bytes_.push_back(value); }
    void I16(int16_t value) { WriteU16LE(Grow(2), static_cast<uint16_t>(value)); }
    void U16(uint16_t value) { WriteU16LE(Grow(2), value); }
    void I32(int32_t value) { WriteU32LE(Grow(4), static_cast<uint32_t>(value)); }
    void F64(double value) { WriteF64LE(Grow(8), value); }
    template <typename Byte>
    void Bytes(const Byte* field, size_t count) {
        std::memcpy(Grow(count), field, count);
    }

    const std::vector<uint8_t>& Written() const { return bytes_; }

  private:
    uint8_t* Grow(size_t count) {
        bytes_.resize(bytes_.size() + count);
        return bytes_.data() + bytes_.size() - count;
    }
    std::vector<uint8_t> bytes_;
};

// Reads fields from `size` bytes. A field that the bytes end before keeps its `current` value: the older
// layouts of the design file are prefixes of today's slots and header.
class TFieldReader {
  public:
    static constexpr bool kReading = true;

    TFieldReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

    uint8_t U8(uint8_t current) { return Has(1) ? *Take(1) : current; }
    int16_t I16(int16_t current) { return Has(2) ? static_cast<int16_t>(ReadU16LE(Take(2))) : current; }
    uint16_t U16(uint16_t current) { return Has(2) ? ReadU16LE(Take(2)) : current; }
    int32_t I32(int32_t current) { return Has(4) ? static_cast<int32_t>(ReadU32LE(Take(4))) : current; }
    double F64(double current) { return Has(8) ? ReadF64LE(Take(8)) : current; }
    template <typename Byte>
    void Bytes(Byte* field, size_t count) {
        const size_t available = std::min(count, static_cast<size_t>(end_ - at_));
        std::memcpy(field, Take(available), available);
    }

  private:
    bool Has(size_t count) const { return static_cast<size_t>(end_ - at_) >= count; }
    const uint8_t* Take(size_t count) {
        const uint8_t* taken = at_;
        at_ += count;
        return taken;
    }
    const uint8_t* at_;
    const uint8_t* end_;
};

// One field of `kind` (U8, I16, U16, I32, F64): read into it, or written from it. The record is packed, so fields
// are passed by value, never by reference.
#define KV_RECORD_FIELD(kind, field)  \
    do {                              \
        if constexpr (Io::kReading) { \
            (field) = io.kind(field); \
        } else {                      \
            io.kind(field);           \
        }                             \
    } while (false)

// `Slot` and `Record` are const when writing.
template <typename Io, typename Slot>
void VisitEmitter(Io& io, Slot& slot) {
    KV_RECORD_FIELD(U8, slot.used);
    KV_RECORD_FIELD(I32, slot.vertex);
    KV_RECORD_FIELD(F64, slot.angle);
    KV_RECORD_FIELD(I32, slot.rayCount);
    KV_RECORD_FIELD(F64, slot.cone);
    KV_RECORD_FIELD(U8, slot.randomEmit);
    KV_RECORD_FIELD(F64, slot.power);
    KV_RECORD_FIELD(I32, slot.group);
    KV_RECORD_FIELD(U8, slot.useGlobalRays);
    io.Bytes(slot.reserved, sizeof slot.reserved);
}

template <typename Io, typename Slot>
void VisitWall(Io& io, Slot& slot) {
    KV_RECORD_FIELD(U8, slot.used);
    KV_RECORD_FIELD(I32, slot.vertexA);
    KV_RECORD_FIELD(I32, slot.vertexB);
    KV_RECORD_FIELD(U8, slot.transparent);
    KV_RECORD_FIELD(U8, slot.recepting);
    KV_RECORD_FIELD(I32, slot.material);
    KV_RECORD_FIELD(I32, slot.channel);
    KV_RECORD_FIELD(F64, slot.mix);
    KV_RECORD_FIELD(I32, slot.pattern);
    io.Bytes(slot.reserved, sizeof slot.reserved);
}

template <typename Io, typename Slot>
void VisitVertex(Io& io, Slot& slot) {
    KV_RECORD_FIELD(U8, slot.used);
    KV_RECORD_FIELD(I32, slot.emitter);
    KV_RECORD_FIELD(F64, slot.x);
    KV_RECORD_FIELD(F64, slot.y);
}

template <typename Io, typename Slot>
void VisitMaterial(Io& io, Slot& slot) {
    KV_RECORD_FIELD(U8, slot.used);
    io.Bytes(slot.name, sizeof slot.name);
    KV_RECORD_FIELD(F64, slot.sustain);
    KV_RECORD_FIELD(F64, slot.reflectionCone);
    for (int band = 0; band < KV_BAND_COUNT; ++band) {
        KV_RECORD_FIELD(F64, slot.bandGain[band]);
    }
    for (int band = 0; band < KV_OCTAVE_COUNT; ++band) {
        KV_RECORD_FIELD(U16, slot.octaveAbsorption[band]);
    }
    KV_RECORD_FIELD(U16, slot.scattering);
    KV_RECORD_FIELD(U8, slot.airClimate);
    KV_RECORD_FIELD(I16, slot.airTemperature);
    KV_RECORD_FIELD(U16, slot.airHumidity);
    io.Bytes(slot.reserved, sizeof slot.reserved);
    KV_RECORD_FIELD(I32, slot.colour);
    KV_RECORD_FIELD(I32, slot.useCount);
}

template <typename Io, typename Slot>
void VisitGroup(Io& io, Slot& slot) {
    KV_RECORD_FIELD(U8, slot.used);
    KV_RECORD_FIELD(I32, slot.emitterCount);
    io.Bytes(slot.name, sizeof slot.name);
    KV_RECORD_FIELD(I32, slot.ticked);
    io.Bytes(slot.reserved, sizeof slot.reserved);
}

// The header: names, then the options.
template <typename Io, typename Record>
void VisitHeader(Io& io, Record& design) {
    io.Bytes(design.designName, sizeof design.designName);
    io.Bytes(design.designAuthor, sizeof design.designAuthor);
    KV_RECORD_FIELD(F64, design.maxTime);
    KV_RECORD_FIELD(F64, design.minPower);
    KV_RECORD_FIELD(I32, design.sampleRate);
    KV_RECORD_FIELD(I32, design.bitDepth);
    KV_RECORD_FIELD(I32, design.windowType);
    KV_RECORD_FIELD(I32, design.windowSize);
    KV_RECORD_FIELD(F64, design.airFactor);
    KV_RECORD_FIELD(F64, design.scale);
    KV_RECORD_FIELD(I32, design.randomSeed);
    KV_RECORD_FIELD(I32, design.density);
    KV_RECORD_FIELD(F64, design.panning);
    KV_RECORD_FIELD(F64, design.stereoWidth);
    KV_RECORD_FIELD(I32, design.syncTail);
    KV_RECORD_FIELD(I32, design.directLevel);
    KV_RECORD_FIELD(I16, design.preSilence);
    KV_RECORD_FIELD(I16, design.manualNorm);
    KV_RECORD_FIELD(F64, design.manualNormDb);
    KV_RECORD_FIELD(I32, design.globalRays);
    io.Bytes(design.reservedHeader, sizeof design.reservedHeader);
}

template <typename Io, typename Record>
void VisitDesign(Io& io, Record& design) {
    VisitHeader(io, design);
    for (auto& slot : design.emitters) {
        VisitEmitter(io, slot);
    }
    for (auto& slot : design.walls) {
        VisitWall(io, slot);
    }
    for (auto& slot : design.vertices) {
        VisitVertex(io, slot);
    }
    for (auto& slot : design.materials) {
        VisitMaterial(io, slot);
    }
    io.Bytes(design.notes, sizeof design.notes);
    for (auto& slot : design.groups) {
        VisitGroup(io, slot);
    }
    io.Bytes(design.reserved, sizeof design.reserved);
}

#undef KV_RECORD_FIELD

}  // namespace kv

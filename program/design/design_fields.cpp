/*
 * Each field of a design is described by one table row: its name, kind, storage, byte offset and
 * limits. The generic encode and decode functions read these rows to move values between JSON and
 * the raw bytes of the packed TDesignRecord, so adding a field is mostly a matter of adding a row.
 * Decoding checks a value against its own row only. References between slots are checked
 * afterwards by CheckSlotLinks and CheckDesignLinks, once the slots they point to are filled in.
 * RelinkDesign then rebuilds what the record derives from those references.
 */
#include "design/design_fields.h"

#include "design/text_encoding.h"

#include "kv/design_record.hpp"
#include "kv/field_ranges.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

namespace kelvara {
namespace {

// The largest finite double. With it as both limits, the range test in DecodeValue lets each
// finite number through, while NaN and infinity are refused before that test.
constexpr double kAnyNumber = std::numeric_limits<double>::max();

// The position of a name is the number stored in the record ("Cos" is 0, "Hamming" is 5) and the
// name itself is the JSON text, matched exactly. Reordering the list would change the meaning of
// existing records, and renaming an entry would make existing JSON unreadable.
constexpr std::string_view kWindowTypeNames[] = {"Cos", "Cos^2", "Cos^4", "Blackman", "Hanning", "Hamming"};
// Stored counting from zero, so "Channel 3" is kept as 2.
constexpr std::string_view kChannelNames[] = {"Left",      "Right",     "Channel 3", "Channel 4",
                                              "Channel 5", "Channel 6", "Channel 7", "Channel 8"};
constexpr std::string_view kPatternNames[] = {"Omnidirectional", "Subcardioid", "Cardioid", "Hypercardioid",
                                              "Bidirectional"};

// A number (stored as a double) or a whole number (stored as 32 bits) within a field's range.
TField Ranged(TValueKind kind, const kv::field::TRange& range, size_t offset, int count = 1) {
    // Kinds other than Number get 32-bit storage here, so the offset must lead to an int32_t for
    // them. With a count above 1 the elements lie one after another from the offset on.
    return {.name = range.name,
            .kind = kind,
            .storage = kind == TValueKind::Number ? TStorage::Double : TStorage::Int32,
            .offset = offset,
            .count = count,
            .minimum = range.minimum,
            .maximum = range.maximum,
            .unitNote = range.unitNote,
            .help = range.help};
}

TField Number(const kv::field::TRange& range, size_t offset, int count = 1) {
    return Ranged(TValueKind::Number, range, offset, count);
}

TField Integer(const kv::field::TRange& range, size_t offset) { return Ranged(TValueKind::Integer, range, offset); }

// A whole number that may be left out (0 = not given), given only while the field `with` is not 0 when named.
TField OptionalInteger(std::string_view name, size_t offset, TStorage storage, double minimum, double maximum,
                       std::string_view unitNote, std::string_view with, std::string_view help) {
    // Because 0 means "not given", a real 0 is also left out by FieldGiven: an airTemperature of 0
    // with airClimate 1 is not reported as given. Nothing is lost by that, since a slot fresh from
    // StartSlot already holds 0 there.
    return {.name = name,
            .kind = TValueKind::Integer,
            .storage = storage,
            .offset = offset,
            .minimum = minimum,
            .maximum = maximum,
            .unitNote = unitNote,
            .help = help,
            .optional = true,
            .givenWith = with};
}

// Coefficients from 0 to 1 that may be left out, each stored as 16 bits (kv::EncodeCoefficient).
TField Coefficients(std::string_view name, size_t offset, std::string_view unitNote, std::string_view help,
                    int count = 1) {
    // The raw stored 0 is reserved for "not given": DecodeValue writes it for null and FieldGiven
    // looks for it.
    return {.name = name,
            .kind = TValueKind::Coefficient,
            .storage = TStorage::UInt16,
            .offset = offset,
            .count = count,
            .minimum = 0.0,
            .maximum = 1.0,
            .unitNote = unitNote,
            .help = help,
            .optional = true};
}

// A number without bounds (a coordinate, a gain in dB).
TField AnyNumber(std::string_view name, size_t offset, std::string_view help) {
    return {.name = name,
            .kind = TValueKind::Number,
            .storage = TStorage::Double,
            .offset = offset,
            .minimum = -kAnyNumber,
            .maximum = kAnyNumber,
            .help = help};
}

// The number itself is stored, not its position in the list as with Choice. The row keeps a view
// of the allowed values, so they must outlive it.
TField OneOf(const kv::field::TValues& values, size_t offset) {
    return {.name = values.name,
            .kind = TValueKind::OneOf,
            .storage = TStorage::Int32,
            .offset = offset,
            .allowed = values.values,
            .help = values.help};
}

// Stores the position within `names`. The row only views the array, which therefore has to live as
// long as the table does.
TField Choice(std::string_view name, size_t offset, std::span<const std::string_view> names, std::string_view help) {
    return {.name = name,
            .kind = TValueKind::Choice,
            .storage = TStorage::Int32,
            .offset = offset,
            .names = names,
            .help = help};
}

// A Flag reads any non-zero stored value as true, so a record holding 2 exports as true. A Switch
// is stricter.
TField Flag(std::string_view name, TStorage storage, size_t offset, std::string_view help) {
    return {.name = name, .kind = TValueKind::Flag, .storage = storage, .offset = offset, .help = help};
}

// A Switch accepts only 0 and 1 as stored values. Anything else is exported as the plain number,
// which DecodeValue then refuses instead of quietly turning it into true.
TField Switch(std::string_view name, TStorage storage, size_t offset, std::string_view help) {
    return {.name = name, .kind = TValueKind::Switch, .storage = storage, .offset = offset, .help = help};
}

// `textSize` is the size of the whole character array including its closing zero, so the longest
// text that fits has textSize - 1 characters.
TField Text(std::string_view name, size_t offset, size_t textSize, std::string_view help) {
    return {.name = name,
            .kind = TValueKind::Text,
            .storage = TStorage::Text,
            .offset = offset,
            .textSize = textSize,
            .help = help};
}

TField Colour(std::string_view name, size_t offset, std::string_view help) {
    return {.name = name, .kind = TValueKind::Colour, .storage = TStorage::Int32, .offset = offset, .help = help};
}

// Decoding checks only that the slot number fits 32 bits, since the target need not have been
// stored yet. Whether it exists is left to CheckSlotLinks.
TField Reference(std::string_view name, size_t offset, std::string_view help) {
    return {.name = name, .kind = TValueKind::Reference, .storage = TStorage::Int32, .offset = offset, .help = help};
}

// The ranges and help lines come from kv/field_ranges.hpp; the ranges are those the editor's dialogs, sliders
// and canvas keep values in.
namespace kf = kv::field;

const TField kDesignFields[] = {
    Text("designName", offsetof(TDesignRecord, designName), KV_TEXT_SIZE, "Design name; the impulse file's title."),
    Text("designAuthor", offsetof(TDesignRecord, designAuthor), KV_TEXT_SIZE,
         "Design author; written into the impulse file's information chunk."),
    Text("notes", offsetof(TDesignRecord, notes), KV_NOTES_SIZE, "Free text (Latin-1 characters, at most 4095)."),
    Number(kf::kMaxTime, offsetof(TDesignRecord, maxTime)),
    Number(kf::kMinPower, offsetof(TDesignRecord, minPower)),
    OneOf(kf::kSampleRate, offsetof(TDesignRecord, sampleRate)),
    OneOf(kf::kBitDepth, offsetof(TDesignRecord, bitDepth)),
    Choice("windowType", offsetof(TDesignRecord, windowType), kWindowTypeNames, "Window of the band filter."),
    OneOf(kf::kWindowSize, offsetof(TDesignRecord, windowSize)),
    Number(kf::kAirFactor, offsetof(TDesignRecord, airFactor)),
    Number(kf::kScale, offsetof(TDesignRecord, scale)),
    Integer(kf::kRandomSeed, offsetof(TDesignRecord, randomSeed)),
    Integer(kf::kDensity, offsetof(TDesignRecord, density)),
    Number(kf::kPanning, offsetof(TDesignRecord, panning)),
    Number(kf::kStereoWidth, offsetof(TDesignRecord, stereoWidth)),
    Switch("syncTail", TStorage::Int32, offsetof(TDesignRecord, syncTail),
           "Sync Reverb Tail: the impulse starts where the direct ray reached a recepting wall."),
    Integer(kf::kDirectLevel, offsetof(TDesignRecord, directLevel)),
    Switch("preSilence", TStorage::Int16, offsetof(TDesignRecord, preSilence), "Add Pre Silence: 512 leading samples."),
    Switch("manualNorm", TStorage::Int16, offsetof(TDesignRecord, manualNorm),
           "Manual Normalize: use manualNormDb instead of automatic normalisation."),
    AnyNumber("manualNormDb", offsetof(TDesignRecord, manualNormDb), "Manual normalisation coefficient, dB."),
    Integer(kf::kGlobalRays, offsetof(TDesignRecord, globalRays)),
};

// The `with` name of airTemperature and airHumidity must match the name of a row in this same
// table. If it did not, FindField would return null and the two would count as given by their own
// values alone.
const TField kMaterialFields[] = {
    Text("name", offsetof(TMaterialSlot, name), KV_TEXT_SIZE, "Unique among the materials, in any letter case."),
    Number(kf::kSustain, offsetof(TMaterialSlot, sustain)),
    Number(kf::kReflectionCone, offsetof(TMaterialSlot, reflectionCone)),
    Number(kf::kBandGain, offsetof(TMaterialSlot, bandGain), KV_BAND_COUNT),
    // What the accurate engine reads where given; left out, it follows from the fields above.
    Coefficients(
        "octaveAbsorption", offsetof(TMaterialSlot, octaveAbsorption), "energy absorbed per touch",
        "Optional, for the accurate engine: energy absorbed per touch in the octave bands 63 Hz to 8 kHz (of a "
        "transparent wall: the energy it does not let through), to four decimals; null or left out, a band "
        "follows from sustain and bandGain (alpha = 1 - (sustain * gain)^2 at the band's centre).",
        KV_OCTAVE_COUNT),
    Coefficients(
        "scattering", offsetof(TMaterialSlot, scattering), "fraction reflected diffusely",
        "Optional, for the accurate engine: the fraction of the reflected energy scattered diffusely (Lambert), "
        "to four decimals; left out, reflectionCone / (pi / 2)."),
    // The air material may stand for air of a temperature and humidity (ISO 9613-1) instead of its curve.
    OptionalInteger("airClimate", offsetof(TMaterialSlot, airClimate), TStorage::Byte, 0, 1,
                    "1 = by temperature and humidity", "",
                    "Optional, the air material only: 1 = the accurate engine takes the air's absorption per octave "
                    "band from airTemperature and airHumidity by ISO 9613-1."),
    OptionalInteger("airTemperature", offsetof(TMaterialSlot, airTemperature), TStorage::Int16, -2000, 5000,
                    "hundredths of a degree Celsius", "airClimate",
                    "Optional: the air's temperature in hundredths of a degree Celsius."),
    OptionalInteger("airHumidity", offsetof(TMaterialSlot, airHumidity), TStorage::UInt16, 0, 10000,
                    "hundredths of a percent", "airClimate",
                    "Optional: the air's relative humidity in hundredths of a percent."),
    Colour("colour", offsetof(TMaterialSlot, colour), "Colour of its walls on the plan, #rrggbb."),
};

const TField kGroupFields[] = {
    Text("name", offsetof(TGroupSlot, name), KV_TEXT_SIZE,
         "Unique among the groups, in any letter case; part of the output file name."),
    Flag("ticked", TStorage::Int32, offsetof(TGroupSlot, ticked), "The group is rendered."),
};

// The vertex's emitter number has no row, because it is derived: RelinkDesign sets it from the
// emitters.
const TField kVertexFields[] = {
    AnyNumber("x", offsetof(TVertexSlot, x), "Geometry units; metres after multiplying by scale."),
    AnyNumber("y", offsetof(TVertexSlot, y), "Geometry units; metres after multiplying by scale."),
};

// The three references are -1 in a new slot, so one that the input leaves out shows up in
// CheckWall as "no vertex with slot -1" or "no material with slot -1".
const TField kWallFields[] = {
    Reference("vertexA", offsetof(TWallSlot, vertexA), "Slot of its first end."),
    Reference("vertexB", offsetof(TWallSlot, vertexB), "Slot of its second end."),
    Reference("material", offsetof(TWallSlot, material), "Slot of its material."),
    Flag("transparent", TStorage::Byte, offsetof(TWallSlot, transparent),
         "Rays pass and are only attenuated by the material."),
    Flag("recepting", TStorage::Byte, offsetof(TWallSlot, recepting),
         "The wall collects rays and produces the impulse."),
    Choice("channel", offsetof(TWallSlot, channel), kChannelNames, "Output channel of a recepting wall."),
    Number(kf::kMix, offsetof(TWallSlot, mix)),
    Choice("pattern", offsetof(TWallSlot, pattern), kPatternNames, "Polar pattern of a recepting wall."),
};

const TField kEmitterFields[] = {
    Reference("vertex", offsetof(TEmitterSlot, vertex),
              "Slot of the vertex it stands on, which no other emitter and no wall uses."),
    Reference("group", offsetof(TEmitterSlot, group), "Slot of its group."),
    Number(kf::kAngle, offsetof(TEmitterSlot, angle)),
    Number(kf::kCone, offsetof(TEmitterSlot, cone)),
    Number(kf::kPower, offsetof(TEmitterSlot, power)),
    Integer(kf::kRayCount, offsetof(TEmitterSlot, rayCount)),
    Flag("useGlobalRays", TStorage::Byte, offsetof(TEmitterSlot, useGlobalRays),
         "Emit the design's globalRays rays instead of rayCount."),
    Flag("randomEmit", TStorage::Byte, offsetof(TEmitterSlot, randomEmit),
         "Rays at random angles within the cone instead of evenly spread."),
};

// ObjectInfo uses the kind's numeric value as an index, so the rows must stay in the order of
// TObjectKind. The design itself is treated as a single slot at offset 0 that spans the whole
// record, which lets the same functions handle its fields.
const TObjectInfo kObjects[] = {
    {TObjectKind::Design, "", "design", 0, sizeof(TDesignRecord), 1, kDesignFields},
    {TObjectKind::Material, "materials", "material", offsetof(TDesignRecord, materials), sizeof(TMaterialSlot),
     KV_MAX_MATERIALS, kMaterialFields},
    {TObjectKind::Group, "groups", "group", offsetof(TDesignRecord, groups), sizeof(TGroupSlot), KV_MAX_GROUPS,
     kGroupFields},
    {TObjectKind::Vertex, "vertices", "vertex", offsetof(TDesignRecord, vertices), sizeof(TVertexSlot), KV_MAX_VERTICES,
     kVertexFields},
    {TObjectKind::Wall, "walls", "wall", offsetof(TDesignRecord, walls), sizeof(TWallSlot), KV_MAX_WALLS, kWallFields},
    {TObjectKind::Emitter, "emitters", "emitter", offsetof(TDesignRecord, emitters), sizeof(TEmitterSlot),
     KV_MAX_EMITTERS, kEmitterFields},
};

// Kinds that are referred to come before those that refer to them: walls need vertices and
// materials, emitters need vertices and groups. The design is not listed, as it is not kept in a
// slot array.
constexpr TObjectKind kSlotKinds[] = {TObjectKind::Material, TObjectKind::Group, TObjectKind::Vertex, TObjectKind::Wall,
                                      TObjectKind::Emitter};

// The distance in bytes between neighbouring elements of an array field. Element 3 of bandGain
// (doubles) lies 24 bytes after the field's offset, element 3 of octaveAbsorption (16 bits) only
// 6. Text is addressed as a whole at index 0, where the returned 1 has no effect.
size_t ElementSize(TStorage storage) {
    switch (storage) {
        case TStorage::Double:
            return sizeof(double);
        case TStorage::Int32:
            return sizeof(int32_t);
        case TStorage::Int16:
        case TStorage::UInt16:
            return sizeof(int16_t);
        case TStorage::Byte:
        case TStorage::Text:
            break;
    }
    return 1;
}

// Copied byte by byte because the packed record may place a double at an unaligned address, where
// reading through a double pointer would be undefined.
double LoadDouble(const uint8_t* at) {
    double value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Int16 keeps its sign (-500 stays -500), while UInt16 and Byte are read as unsigned, so 0xFFFF
// gives 65535. For Double or Text storage the result would be just the first byte, so those kinds
// have to be handled before calling this.
int64_t LoadInteger(TStorage storage, const uint8_t* at) {
    if (storage == TStorage::Int32) {
        int32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    if (storage == TStorage::Int16) {
        int16_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    if (storage == TStorage::UInt16) {
        uint16_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    return *at;
}

// `value` has been checked to fit the storage.
void StoreInteger(TStorage storage, uint8_t* at, int64_t value) {
    // The casts below drop the high bits without notice, so a row's limits must lie within its
    // storage: airTemperature's -2000 to 5000 fits Int16, and airHumidity's 0 to 10000 fits
    // UInt16.
    if (storage == TStorage::Int32) {
        const auto narrow = static_cast<int32_t>(value);
        std::memcpy(at, &narrow, sizeof narrow);
    } else if (storage == TStorage::Int16) {
        const auto narrow = static_cast<int16_t>(value);
        std::memcpy(at, &narrow, sizeof narrow);
    } else if (storage == TStorage::UInt16) {
        const auto narrow = static_cast<uint16_t>(value);
        std::memcpy(at, &narrow, sizeof narrow);
    } else {
        *at = static_cast<uint8_t>(value);
    }
}

// The whole number a JSON number stands for (1000 and 1000.0 alike), if it is one that fits 64 bits.
std::optional<int64_t> WholeNumber(const TJson& value) {
    // The JSON library counts unsigned numbers as integers too, so they are excluded here and get
    // their own overflow test below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto whole = value.get<uint64_t>();
        // Without this test a value above the signed maximum would wrap: 18446744073709551615
        // would become -1 and could pass as a slot number.
        if (whole <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return static_cast<int64_t>(whole);
        }
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2.5 fails the first comparison, and NaN does too because it never equals itself.
        // Infinity passes the first but fails the second. The limit of 2^62 also keeps the cast
        // defined, since converting a double beyond the int64_t range is not.
        if (std::trunc(number) == number && std::fabs(number) < 0x1p62) {
            return static_cast<int64_t>(number);
        }
    }
    return std::nullopt;
}

// Limits are kept as doubles even for whole numbers. Printing those through int64_t keeps them
// plain: ShortestText would write 100000 as 1e+05.
std::string BoundText(const TField& field, double value) {
    return field.kind == TValueKind::Integer ? std::to_string(static_cast<int64_t>(value)) : ShortestText(value);
}

// For airTemperature this gives "-2000..5000 (hundredths of a degree Celsius)".
std::string RangeText(const TField& field) {
    std::string text = BoundText(field, field.minimum) + ".." + BoundText(field, field.maximum);
    if (!field.unitNote.empty()) {
        text += " (" + std::string(field.unitNote) + ")";
    }
    return text;
}

// Joins the items with ", "; an empty list gives an empty text. The type is tested at compile time
// because std::to_string does not accept a string_view.
template <typename T>
std::string ListText(std::span<const T> items) {
    std::string text;
    for (const T& item : items) {
        if (!text.empty()) {
            text += ", ";
        }
        if constexpr (std::is_same_v<T, std::string_view>) {
            text += item;
        } else {
            text += std::to_string(item);
        }
    }
    return text;
}

// Takes exactly '#' and six hexadecimal digits in either case. "#ff8000" is read as 0xFF8000 and
// returned as 0x000080FF, with red in the lowest byte; EncodeValue does the reverse.
std::optional<uint32_t> ParseColour(const TJson& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    // The length is tested first so that text[0] exists. The cast to unsigned char matters because
    // std::isxdigit is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes.
    if (text.size() != 7 || text[0] != '#' || !std::all_of(text.begin() + 1, text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    uint32_t rgb = 0;
    // The result needs no check: the six characters are known to be hexadecimal digits, and 24
    // bits fit a uint32_t.
    std::from_chars(text.data() + 1, text.data() + text.size(), rgb, 16);
    // 0xRRGGBB as written to 0x00BBGGRR as stored.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Works on single Latin-1 bytes, independent of the locale: 0xC4 becomes 0xE4. UTF-8 text has to
// be converted before it gets here, since its multi-byte characters would be folded wrongly.
uint8_t FoldCase(char c) {
    const auto byte = static_cast<uint8_t>(c);
    // A..Z and the Latin-1 capitals (0xC0..0xDE, but 0xD7 is the multiplication sign) have their small
    // letter 0x20 above.
    const bool capital = (byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7);
    return capital ? static_cast<uint8_t>(byte + 0x20) : byte;
}

// False for a slot number out of range as well, so a caller may index the array once this returns
// true.
bool IsUsed(const TDesignRecord& design, TObjectKind kind, int32_t slot) {
    return SlotUsed(design, ObjectInfo(kind), slot);
}

// The first used emitter other than `except` that stands on `vertex`, or -1.
int32_t EmitterOn(const TDesignRecord& design, int32_t vertex, int32_t except) {
    // Searches the emitters instead of reading the vertex's own emitter number, which is valid
    // only after RelinkDesign has run. Passing -1 as `except` leaves no emitter out.
    for (int32_t emitter = 0; emitter < KV_MAX_EMITTERS; ++emitter) {
        if (emitter != except && design.emitters[emitter].used && design.emitters[emitter].vertex == vertex) {
            return emitter;
        }
    }
    return -1;
}

// Collects all problems of the wall rather than stopping at the first. `at` is the wall's name as
// the caller's namer writes it, and it starts the path of each problem.
void CheckWall(const TDesignRecord& design, int32_t slot, const TObjectNamer& nameOf, const std::string& at,
               TProblems& problems) {
    const TWallSlot& wall = design.walls[slot];
    // Copied out: the packed record leaves its integers unaligned for references.
    const struct {
        const char* field;
        int32_t vertex;
    } ends[] = {{"vertexA", wall.vertexA}, {"vertexB", wall.vertexB}};
    for (const auto& [field, vertex] : ends) {
        const std::string path = at + "." + field;
        // Existence comes first, so a missing vertex is reported once and not searched for among
        // the emitters.
        if (!IsUsed(design, TObjectKind::Vertex, vertex)) {
            problems.push_back({path, "no vertex with slot " + std::to_string(vertex)});
        } else if (const int32_t emitter = EmitterOn(design, vertex, -1); emitter >= 0) {
            problems.push_back({path, "vertex " + std::to_string(vertex) + " carries " +
                                          nameOf(TObjectKind::Emitter, emitter) + "; a wall cannot end there"});
        }
    }
    if (!IsUsed(design, TObjectKind::Material, wall.material)) {
        problems.push_back({at + ".material", "no material with slot " + std::to_string(wall.material)});
    }
    // Direction does not matter: a wall from 3 to 7 and one from 7 to 3 are twins. When each wall
    // is checked in turn, such a pair is reported twice, once from either side.
    for (int32_t other = 0; other < KV_MAX_WALLS; ++other) {
        const TWallSlot& twin = design.walls[other];
        if (other != slot && twin.used &&
            ((twin.vertexA == wall.vertexA && twin.vertexB == wall.vertexB) ||
             (twin.vertexA == wall.vertexB && twin.vertexB == wall.vertexA))) {
            problems.push_back({at, "joins the same vertices as " + nameOf(TObjectKind::Wall, other)});
        }
    }
}

// The counterpart of CheckWall: a vertex shared by a wall and an emitter is reported under both,
// so the user sees it whichever object they look at.
void CheckEmitter(const TDesignRecord& design, int32_t slot, const TObjectNamer& nameOf, const std::string& at,
                  TProblems& problems) {
    const TEmitterSlot& emitter = design.emitters[slot];
    const std::string vertexPath = at + ".vertex";
    const std::string vertexText = std::to_string(emitter.vertex);
    if (!IsUsed(design, TObjectKind::Vertex, emitter.vertex)) {
        problems.push_back({vertexPath, "no vertex with slot " + vertexText});
    } else {
        // The emitter's own slot is left out, or it would always find itself. Only the first other
        // emitter is named, even when several share the vertex.
        if (const int32_t other = EmitterOn(design, emitter.vertex, slot); other >= 0) {
            problems.push_back(
                {vertexPath, "vertex " + vertexText + " also carries " + nameOf(TObjectKind::Emitter, other)});
        }
        // Unlike the emitter search above, this names each wall that ends on the vertex, because
        // each of them would have to be moved.
        for (int32_t wall = 0; wall < KV_MAX_WALLS; ++wall) {
            const TWallSlot& end = design.walls[wall];
            if (end.used && (end.vertexA == emitter.vertex || end.vertexB == emitter.vertex)) {
                problems.push_back({vertexPath, "vertex " + vertexText + " is an end of " +
                                                    nameOf(TObjectKind::Wall, wall) +
                                                    "; an emitter stands on a vertex of its own"});
            }
        }
    }
    if (!IsUsed(design, TObjectKind::Group, emitter.group)) {
        problems.push_back({at + ".group", "no group with slot " + std::to_string(emitter.group)});
    }
}

// Meant for materials and groups only, the two kinds whose names SlotName can read.
void CheckName(const TDesignRecord& design, TObjectKind kind, int32_t slot, const TObjectNamer& nameOf,
               const std::string& at, TProblems& problems) {
    const TObjectInfo& object = ObjectInfo(kind);
    const std::string path = at + ".name";
    const std::string name = SlotName(design, kind, slot);
    // Returning here keeps two unnamed slots from also being reported as sharing a name.
    if (name.empty()) {
        problems.push_back({path, "a " + std::string(object.noun) + " needs a name"});
        return;
    }
    // Compared exactly, including letter case, unlike the duplicate search below.
    if (kind == TObjectKind::Group && slot == 0 && name != KV_DEFAULT_GROUP_NAME) {
        problems.push_back({path, "group slot 0 is the default group, named \"" KV_DEFAULT_GROUP_NAME "\""});
    }
    for (int32_t other = 0; other < object.slotCount; ++other) {
        if (other != slot && SlotUsed(design, object, other) &&
            SameNameIgnoringCase(name, SlotName(design, kind, other))) {
            // Names are Latin-1 in the record, but ValueText goes through a JSON text, which must
            // be UTF-8. Without the conversion an accented letter would be printed as a
            // replacement character.
            problems.push_back({path, ValueText(Latin1ToUtf8(name)) + " is also the name of " + nameOf(kind, other)});
        }
    }
}

}  // namespace

std::string ProblemText(const TProblem& problem) {
    return problem.path.empty() ? problem.message : problem.path + ": " + problem.message;
}

const TObjectInfo& ObjectInfo(TObjectKind kind) { return kObjects[static_cast<size_t>(kind)]; }

std::span<const TObjectKind> SlotKinds() { return kSlotKinds; }

// The name must match exactly, letter case included. The returned pointer leads into the object's
// own table, so there is nothing to free; null means there is no such field.
const TField* FindField(const TObjectInfo& object, std::string_view name) {
    const auto found = std::find_if(object.fields.begin(), object.fields.end(),
                                    [&](const TField& field) { return field.name == name; });
    return found == object.fields.end() ? nullptr : &*found;
}

std::string FieldNames(const TObjectInfo& object) {
    std::string names;
    for (const TField& field : object.fields) {
        names += (names.empty() ? "" : ", ") + std::string(field.name);
    }
    return names;
}

// Field offsets in the tables count from the address returned here. Slot 2 of the walls starts at
// the offset of `walls` plus twice sizeof(TWallSlot). The slot number is not checked, and a
// negative one would become a huge offset, so test it first.
uint8_t* SlotBytes(TDesignRecord& design, const TObjectInfo& object, int32_t slot) {
    return reinterpret_cast<uint8_t*>(&design) + object.offset + object.slotSize * static_cast<size_t>(slot);
}

const uint8_t* SlotBytes(const TDesignRecord& design, const TObjectInfo& object, int32_t slot) {
    return reinterpret_cast<const uint8_t*>(&design) + object.offset + object.slotSize * static_cast<size_t>(slot);
}

bool SlotUsed(const TDesignRecord& design, const TObjectInfo& object, int32_t slot) {
    // The range test has to precede the read below, as slot numbers may come straight from a
    // document.
    if (slot < 0 || slot >= object.slotCount) {
        return false;
    }
    // Every slot starts with its `used` byte.
    return object.kind == TObjectKind::Design || *SlotBytes(design, object, slot) != 0;
}

// Any kind other than Material is looked up among the groups, so call it only for materials and
// groups, and with a slot in range. The result is Latin-1, as stored.
std::string SlotName(const TDesignRecord& design, TObjectKind kind, int32_t slot) {
    return kind == TObjectKind::Material ? kv::TextField(design.materials[slot].name)
                                         : kv::TextField(design.groups[slot].name);
}

// For the kinds in kSlotKinds. The design's row has the whole record as its slot size, so passing
// it would wipe all slots too.
void StartSlot(const TObjectInfo& object, uint8_t* slot) {
    std::memset(slot, 0, object.slotSize);
    slot[0] = 1;  // used
    for (const TField& field : object.fields) {
        // 0 is a valid slot number, so after clearing alone a reference missing from the input
        // would silently point to slot 0. With -1 the link checks report it.
        if (field.kind == TValueKind::Reference) {
            StoreInteger(field.storage, slot + field.offset, -1);
        }
    }
}

// A stored number that does not fit its kind is not an error here but is written as the plain
// number. A windowType of 9 comes out as 9 instead of a name, and DecodeValue refuses it because a
// Choice must be a text.
TJson EncodeValue(const TField& field, const uint8_t* slot, int index) {
    const uint8_t* at = slot + field.offset + ElementSize(field.storage) * static_cast<size_t>(index);
    if (field.kind == TValueKind::Number) {
        const double value = LoadDouble(at);
        // JSON has no NaN or infinity: null, which import refuses.
        return std::isfinite(value) ? TJson(value) : TJson();
    }
    if (field.kind == TValueKind::Text) {
        const auto* text = reinterpret_cast<const char*>(at);
        // Bounded by the field's size, so a text that fills its array without a closing zero is
        // not read past its end.
        return Latin1ToUtf8(std::string_view(text, strnlen(text, field.textSize)));
    }
    const int64_t value = LoadInteger(field.storage, at);
    if (field.kind == TValueKind::Coefficient) {
        // No coefficient becomes null, which DecodeValue turns back into the stored 0. This keeps
        // the bands of octaveAbsorption in their places when only some are given.
        const std::optional<double> given = kv::DecodeCoefficient(static_cast<uint16_t>(value));
        return given ? TJson(*given) : TJson();
    }
    switch (field.kind) {
        case TValueKind::Choice:
            if (value >= 0 && value < static_cast<int64_t>(field.names.size())) {
                return std::string(field.names[static_cast<size_t>(value)]);
            }
            break;
        case TValueKind::Flag:
            return value != 0;
        case TValueKind::Switch:
            if (value == 0 || value == 1) {
                return value == 1;
            }
            break;
        case TValueKind::Colour:
            // Any bit above the lowest 24 means this is no colour; a negative number has such bits
            // too, since it is sign-extended.
            if ((value & ~int64_t{0xFFFFFF}) == 0) {
                char text[8];
                // Red is taken from the lowest byte: 0x000080FF is written as "#ff8000". The eight
                // characters hold '#', six digits and the closing zero.
                std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(value & 0xFF),
                              static_cast<unsigned>((value >> 8) & 0xFF), static_cast<unsigned>((value >> 16) & 0xFF));
                return std::string(text);
            }
            break;
        default:
            break;
    }
    // The normal way out for Integer, OneOf and Reference, and the fallback for the misfits above.
    return value;
}

// A field with one element is a bare value in JSON, not an array of one; DecodeField expects the
// same form.
TJson EncodeField(const TField& field, const uint8_t* slot) {
    if (field.count == 1) {
        return EncodeValue(field, slot, 0);
    }
    TJson values = TJson::array();
    for (int index = 0; index < field.count; ++index) {
        values.push_back(EncodeValue(field, slot, index));
    }
    return values;
}

// Tells whether an optional field is worth writing. It reads the raw bytes as integers, so an
// optional field must not have Double or Text storage.
bool FieldGiven(const TObjectInfo& object, const TField& field, const uint8_t* slot) {
    if (!field.optional) {
        return true;
    }
    // The governing flag wins over the value: airHumidity 5000 with airClimate 0 counts as not
    // given.
    if (const TField* flag = field.givenWith.empty() ? nullptr : FindField(object, field.givenWith);
        flag != nullptr && LoadInteger(flag->storage, slot + flag->offset) == 0) {
        return false;
    }
    // One non-zero element is enough for the whole array to count as given; EncodeField then
    // writes null for coefficients that are not set.
    for (int index = 0; index < field.count; ++index) {
        if (LoadInteger(field.storage, slot + field.offset + ElementSize(field.storage) * static_cast<size_t>(index)) !=
            0) {
            return true;
        }
    }
    return false;
}

// Writes to the slot only after all checks of the value have passed. On refusal the bytes stay as
// they were, one problem is added under `path` and false is returned.
bool DecodeValue(const TField& field, const TJson& value, uint8_t* slot, int index, const std::string& path,
                 TProblems& problems) {
    uint8_t* at = slot + field.offset + ElementSize(field.storage) * static_cast<size_t>(index);
    const auto refuse = [&](const std::string& message) {
        problems.push_back({path, message});
        return false;
    };
    switch (field.kind) {
        case TValueKind::Number: {
            if (!value.is_number()) {
                return refuse(ValueText(value) + " is not a number");
            }
            const auto number = value.get<double>();
            // NaN has to be caught here, because both comparisons of the range test below are
            // false for it and it would be stored.
            if (!std::isfinite(number)) {
                return refuse(ValueText(value) + " is not a finite number");
            }
            if (number < field.minimum || number > field.maximum) {
                return refuse(ValueText(value) + " is outside " + RangeText(field));
            }
            std::memcpy(at, &number, sizeof number);
            return true;
        }
        case TValueKind::Integer:
        case TValueKind::OneOf:
        case TValueKind::Reference: {
            const std::optional<int64_t> whole = WholeNumber(value);
            if (!whole) {
                return refuse(ValueText(value) + (field.kind == TValueKind::Reference ? " is not a slot number"
                                                                                      : " is not a whole number"));
            }
            // Only used to compare with the limits, which are doubles and inclusive; the exact
            // integer is what gets stored.
            const auto number = static_cast<double>(*whole);
            if (field.kind == TValueKind::Integer && (number < field.minimum || number > field.maximum)) {
                return refuse(ValueText(value) + " is outside " + RangeText(field));
            }
            if (field.kind == TValueKind::OneOf &&
                std::find(field.allowed.begin(), field.allowed.end(), *whole) == field.allowed.end()) {
                return refuse(ValueText(value) + " is not one of " + ListText(field.allowed));
            }
            // Without this test 4294967296 would be cut to its low 32 bits and refer to slot 0.
            if (field.kind == TValueKind::Reference && (*whole < INT32_MIN || *whole > INT32_MAX)) {
                return refuse(ValueText(value) + " is not a slot number");
            }
            StoreInteger(field.storage, at, *whole);
            return true;
        }
        case TValueKind::Choice: {
            // A value that is not a text counts as not found, which also avoids get_ref, since
            // that throws for another type.
            const auto found = value.is_string() ? std::find(field.names.begin(), field.names.end(),
                                                             value.get_ref<const std::string&>())
                                                 : field.names.end();
            if (found == field.names.end()) {
                return refuse(ValueText(value) + " is not one of " + ListText(field.names));
            }
            // The position in the list is stored: "Cos^4" becomes 2.
            StoreInteger(field.storage, at, found - field.names.begin());
            return true;
        }
        case TValueKind::Flag:
        case TValueKind::Switch:
            // Only true and false are taken; 0 and 1 are refused even though that is how they are
            // stored.
            if (!value.is_boolean()) {
                return refuse(ValueText(value) + " is not true or false");
            }
            StoreInteger(field.storage, at, value.get<bool>() ? 1 : 0);
            return true;
        case TValueKind::Colour: {
            const std::optional<uint32_t> colour = ParseColour(value);
            if (!colour) {
                return refuse(ValueText(value) + " is not a colour of the form \"#rrggbb\"");
            }
            StoreInteger(field.storage, at, *colour);
            return true;
        }
        case TValueKind::Coefficient: {
            if (value.is_null()) {
                StoreInteger(field.storage, at, 0);
                return true;
            }
            if (!value.is_number()) {
                return refuse(ValueText(value) + " is not a number or null");
            }
            const auto number = value.get<double>();
            // Written as a negated "within" so that NaN, for which both comparisons are false, is
            // refused as well.
            if (!(number >= 0.0 && number <= 1.0)) {
                return refuse(ValueText(value) + " is outside " + RangeText(field));
            }
            StoreInteger(field.storage, at, kv::EncodeCoefficient(number));
            return true;
        }
        case TValueKind::Text: {
            if (!value.is_string()) {
                return refuse(ValueText(value) + " is not a text");
            }
            // Converted before the length is measured, because the limit counts Latin-1
            // characters: an accented letter takes two bytes in UTF-8 but one in the record.
            // Characters outside Latin-1 come back as a refusal.
            const auto bytes = Utf8ToLatin1(value.get_ref<const std::string&>());
            if (const auto* refusal = std::get_if<TLatin1Refusal>(&bytes)) {
                return refuse("the text " + refusal->reason);
            }
            const auto& text = std::get<std::string>(bytes);
            // Equal is already too long, since one byte must remain for the closing zero.
            if (text.size() >= field.textSize) {
                return refuse(std::to_string(text.size()) + " characters, more than the " +
                              std::to_string(field.textSize - 1) + " the design keeps");
            }
            // Clearing the whole field supplies the closing zero and leaves nothing of a longer
            // earlier text behind it.
            std::memset(at, 0, field.textSize);
            std::memcpy(at, text.data(), text.size());
            return true;
        }
    }
    return false;
}

bool DecodeField(const TField& field, const TJson& value, uint8_t* slot, const std::string& path, TProblems& problems) {
    if (field.count == 1) {
        return DecodeValue(field, value, slot, 0, path, problems);
    }
    // The count must match exactly; a shorter array is not filled up. Bands to be left open in
    // octaveAbsorption are given as null.
    if (!value.is_array() || value.size() != static_cast<size_t>(field.count)) {
        problems.push_back({path, "must be an array of " + std::to_string(field.count) + " values"});
        return false;
    }
    bool stored = true;
    for (int index = 0; index < field.count; ++index) {
        // `&=` does not stop at the first failure, so each bad element is reported under its own
        // index, such as "bandGain[3]". The good elements are stored even when the result is
        // false.
        stored &= DecodeValue(field, value[static_cast<size_t>(index)], slot, index,
                              path + "[" + std::to_string(index) + "]", problems);
    }
    return stored;
}

// The fewest digits that read back as the same double, so 0.1 gives "0.1" whatever the locale. The
// longest double takes 24 characters, so 32 are enough.
std::string ShortestText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// For fields of the design itself only: the offset is applied to the whole record, so a material's
// field would read unrelated bytes. The new design is built on the first call and shared from then
// on; C++ makes that initialisation safe across threads.
TJson DefaultValue(const TField& field) {
    static const std::unique_ptr<const TDesignRecord> kNewDesign = [] {
        auto design = std::make_unique<TDesignRecord>();
        kv::MakeNewDesign(*design);
        return design;
    }();
    return EncodeField(field, SlotBytes(*kNewDesign, ObjectInfo(TObjectKind::Design), 0));
}

// The closing full stop is dropped so that the values can follow in brackets: "Window of the band
// filter (Cos, Cos^2, Cos^4, Blackman, Hanning, Hamming)". Other kinds get just the help text,
// also without its full stop.
std::string FieldHelp(const TField& field) {
    std::string text(field.help);
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    std::string values;
    if (field.kind == TValueKind::Number || field.kind == TValueKind::Integer) {
        values = BoundText(field, field.minimum) + " to " + BoundText(field, field.maximum);
    } else if (field.kind == TValueKind::OneOf) {
        values = ListText(field.allowed);
    } else if (field.kind == TValueKind::Choice) {
        values = ListText(field.names);
    }
    return values.empty() ? text : text + " (" + values + ")";
}

// Names a value in a message. Objects and arrays are only called that, since their contents could
// be of any length; texts keep their JSON quotes.
std::string ValueText(const TJson& value) {
    switch (value.type()) {
        case TJson::value_t::number_float:
            return ShortestText(value.get<double>());
        case TJson::value_t::object:
            return "an object";
        case TJson::value_t::array:
            return "an array";
        default: {
            // Long texts are cut: the message only has to show which value it means.
            constexpr size_t kLongest = 40;
            // With the replace handler, bytes that are not valid UTF-8 are substituted. The
            // default handler would throw while a problem is being reported.
            std::string text = value.dump(-1, ' ', false, TJson::error_handler_t::replace);
            // A text of 50 bytes is cut to its first 37 plus "...", which makes 40.
            return text.size() > kLongest ? text.substr(0, kLongest - 3) + "..." : text;
        }
    }
}

// Run it once all slots are stored, because it looks at other slots as well, and only for a slot
// in use. Vertices refer to nothing; the rules for the design as a whole are in CheckDesignLinks.
void CheckSlotLinks(const TDesignRecord& design, TObjectKind kind, int32_t slot, const TObjectNamer& nameOf,
                    TProblems& problems) {
    const std::string at = nameOf(kind, slot);
    switch (kind) {
        case TObjectKind::Wall:
            CheckWall(design, slot, nameOf, at, problems);
            break;
        case TObjectKind::Emitter:
            CheckEmitter(design, slot, nameOf, at, problems);
            break;
        case TObjectKind::Material:
        case TObjectKind::Group:
            CheckName(design, kind, slot, nameOf, at, problems);
            break;
        case TObjectKind::Design:
        case TObjectKind::Vertex:
            break;
    }
}

void CheckDesignLinks(const TDesignRecord& design, TProblems& problems) {
    // The air material may be in any slot but must carry the exact name, letter case included. The
    // default group, in contrast, is tied to slot 0.
    const bool hasAir = std::any_of(std::begin(design.materials), std::end(design.materials), [](const auto& material) {
        return material.used && kv::TextField(material.name) == KV_AIR_MATERIAL_NAME;
    });
    if (!hasAir) {
        problems.push_back({"materials", "no air material: one material must be named \"" KV_AIR_MATERIAL_NAME "\""});
    }
    if (!design.groups[0].used) {
        problems.push_back({"groups", "no group in slot 0, the default group \"" KV_DEFAULT_GROUP_NAME "\""});
    }
}

// All vertices are reset before any emitter is entered, so a link to an emitter that has moved or
// gone does not survive. If two emitters stand on one vertex, the higher slot wins; CheckEmitter
// reports that case.
void RelinkDesign(TDesignRecord& design) {
    for (TVertexSlot& vertex : design.vertices) {
        if (vertex.used) {
            vertex.emitter = -1;
        }
    }
    for (int32_t emitter = 0; emitter < KV_MAX_EMITTERS; ++emitter) {
        const int32_t vertex = design.emitters[emitter].vertex;
        // The vertex number may be -1 or out of range, so IsUsed must confirm it before it is used
        // as an index.
        if (design.emitters[emitter].used && IsUsed(design, TObjectKind::Vertex, vertex)) {
            design.vertices[vertex].emitter = emitter;
        }
    }
    kv::RecountUses(design);
}

// The sizes must be compared first, since std::equal reads as many characters of `b` as `a` has.
// Folding replaces one byte with one byte, so equal names always have equal lengths.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

}  // namespace kelvara

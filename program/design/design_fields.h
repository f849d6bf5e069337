// The fields of a design in its text form: one table for the design's own fields and one for each kind of
// slot, naming every field, where the record keeps it and which values the editor allows. Export, import
// and the field setter all go through it, so each range is written down once.
#pragma once

#include "kv/design.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

using TJson = nlohmann::ordered_json;

// One thing wrong with a design in its text form: where (a JSON path such as "walls[12].material", or a field
// path such as "materials.Brick.sustain") and what.
struct TProblem {
    std::string path;
    std::string message;
};
using TProblems = std::vector<TProblem>;

// "path: message", or the message alone when the problem concerns the whole document.
std::string ProblemText(const TProblem& problem);

enum class TObjectKind : uint8_t { Design, Material, Group, Vertex, Wall, Emitter };
inline constexpr size_t kObjectKindCount = 6;

// What a field holds in the text form.
enum class TValueKind : uint8_t {
    Number,       // a finite number from `minimum` to `maximum`
    Integer,      // a whole number from `minimum` to `maximum`
    OneOf,        // a whole number, one of `allowed`
    Choice,       // one of `names`, stored as its index
    Flag,         // true or false, stored as 1 or 0; any stored value but 0 is true
    Switch,       // true or false, stored as 1 or 0; the editor takes only 1 as on and the engine any value
                  // but 0, so another stored value is neither
    Text,         // a string of at most `textSize` - 1 Latin-1 characters
    Colour,       // "#rrggbb", stored as 0x00BBGGRR
    Reference,    // the slot number of a used slot (which kind, the checks between slots know)
    Coefficient,  // a number from 0 to 1 to four decimals, or null for "not given" (stored as 0)
};

// How the record stores a field.
enum class TStorage : uint8_t { Double, Int32, Int16, Byte, Text, UInt16 };

struct TField {
    std::string_view name;  // the field's key, as in the record
    TValueKind kind;
    TStorage storage;
    size_t offset;  // from the start of the slot, or of the record for the design's own fields
    int count = 1;  // values stored one after another, written as an array when more than one (band gains)
    double minimum = 0.0;
    double maximum = 0.0;
    std::string_view unitNote = {};                // the unit, and the range as the editor shows it in others
    std::span<const std::string_view> names = {};  // Choice
    std::span<const int32_t> allowed = {};         // OneOf
    size_t textSize = 0;                           // Text: bytes of the record field, terminator included
    std::string_view help = {};                    // one sentence, as the JSON schema describes the field
    bool optional = false;  // may be left out: export leaves it out while nothing is given, import reads it as such
    std::string_view givenWith = {};  // optional: given only while this field of the slot is not 0
};

struct TObjectInfo {
    TObjectKind kind;
    std::string_view arrayName;  // the design's array of these slots ("walls"); empty for the design itself
    std::string_view noun;       // one of them ("wall")
    size_t offset;               // of slot 0 in the record
    size_t slotSize;
    int32_t slotCount;
    std::span<const TField> fields;  // in the order the text form writes them
};

const TObjectInfo& ObjectInfo(TObjectKind kind);
// The kinds of slot, in the order the text form lists their arrays.
std::span<const TObjectKind> SlotKinds();
const TField* FindField(const TObjectInfo& object, std::string_view name);
// Whether any value of `field` of `object` is given in `slot` (every field but an optional one always is).
bool FieldGiven(const TObjectInfo& object, const TField& field, const uint8_t* slot);
// "a, b, c": the names of the object's fields, for messages that refuse an unknown one.
std::string FieldNames(const TObjectInfo& object);

uint8_t* SlotBytes(TDesignRecord& design, const TObjectInfo& object, int32_t slot);
const uint8_t* SlotBytes(const TDesignRecord& design, const TObjectInfo& object, int32_t slot);
// Whether `slot` is a slot of the object's array and in use (the design itself always is).
bool SlotUsed(const TDesignRecord& design, const TObjectInfo& object, int32_t slot);
// The name of a used material or group slot.
std::string SlotName(const TDesignRecord& design, TObjectKind kind, int32_t slot);

// Fills `slot` as a new object of the text form starts: used, every reference naming no slot until it is read
// (so that one that fails to read trips no check between slots), the rest zero.
void StartSlot(const TObjectInfo& object, uint8_t* slot);

// A stored value as the text form writes it. A stored value that the form has no name for (a pattern of 7, a
// switch of 2) is written as its number, which import then refuses, so nothing is silently changed.
TJson EncodeField(const TField& field, const uint8_t* slot);
TJson EncodeValue(const TField& field, const uint8_t* slot, int index);

// Checks `value` against the field and stores it into `slot`; every problem is reported at `path`. Returns
// whether the value was stored. DecodeValue stores element `index` of a field of several values.
bool DecodeField(const TField& field, const TJson& value, uint8_t* slot, const std::string& path, TProblems& problems);
bool DecodeValue(const TField& field, const TJson& value, uint8_t* slot, int index, const std::string& path,
                 TProblems& problems);

// The value a new design holds in one of the design's own fields (kv::MakeNewDesign is its one source), as the
// text form writes it.
TJson DefaultValue(const TField& field);

// The field's help line with the values it takes, for the command line's help: "Impulse length, seconds (0.01
// to 25)".
std::string FieldHelp(const TField& field);

// A value as messages quote it: numbers shortest, strings in quotes.
std::string ValueText(const TJson& value);
// The shortest decimal text that reads back as exactly `value`.
std::string ShortestText(double value);

// How checks name another object in their messages ("walls[3]" in a document, "walls.3" for the setter).
using TObjectNamer = std::function<std::string(TObjectKind kind, int32_t slot)>;

// The rules between one used slot and the others, each problem reported at nameOf(kind, slot).FIELD:
// - a wall's ends are used vertices that carry no emitter, its material a used material, and no other wall
//   joins the same two vertices;
// - an emitter stands on a used vertex of its own that ends no wall, and belongs to a used group;
// - a material or group has a name that no other used slot of its kind has in any letter case, and group
//   slot 0 is the default group.
void CheckSlotLinks(const TDesignRecord& design, TObjectKind kind, int32_t slot, const TObjectNamer& nameOf,
                    TProblems& problems);
// The rules of the whole design: it has the air material and the default group.
void CheckDesignLinks(const TDesignRecord& design, TProblems& problems);

// Sets what the record derives from the rest: each used vertex names the emitter standing on it (or -1) and
// the use counts are recounted.
void RelinkDesign(TDesignRecord& design);

// Whether two record names are equal ignoring letter case (of the Latin-1 letters too), as the editor's
// dialogs compare them.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kelvara

#include "design/design_setter.h"

#include "design/material_absorption.h"
#include "design/text_encoding.h"

#include "kv/design_record.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace kelvara {
namespace {

// The field an assignment names.
struct TTarget {
    TObjectKind kind;
    int32_t slot;
    // Null when standIn is set, so standIn must be tested before this is used.
    const TField* field;
    int index;               // of the value within a field of several values
    std::string objectPath;  // the object as the assignment names it ("materials.Brick"), empty for the design
    // A material's absorption coefficients or the air's climate, which set its sustain and band gains.
    const TStandIn* standIn = nullptr;
};

// Given for a path without a dot that names no design field, and for a path whose first part is no
// array name. A wrong field on a known object gets a narrower message in Resolve, listing that
// object's own fields.
std::string UnknownFieldHelp() {
    return "unknown field; give one of the design's (" + FieldNames(ObjectInfo(TObjectKind::Design)) +
           ") or materials.NAME.FIELD, groups.NAME.FIELD, vertices.SLOT.FIELD, walls.SLOT.FIELD, "
           "emitters.SLOT.FIELD";
}

// Whether all of `text` reads as a value of T, into `value`.
template <typename T>
bool ReadAll(std::string_view text, T& value) {
    // std::from_chars skips no leading space, takes no plus sign and ignores the locale. Requiring
    // the end to be reached refuses "12x", which would otherwise read as 12, and empty text fails
    // with an error. For a double it also accepts "inf" and "nan", which is why ValueOf tests
    // std::isfinite afterwards.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The used material or group named `name`: exactly, or else the one whose name differs only in letter case.
int32_t FindNamedSlot(const TDesignRecord& design, TObjectKind kind, std::string_view utf8Name) {
    const auto latin1 = Utf8ToLatin1(utf8Name);
    // Names in the record are Latin-1, so a name that does not convert cannot match any of them.
    if (!std::holds_alternative<std::string>(latin1)) {
        return -1;
    }
    const std::string& name = std::get<std::string>(latin1);
    const TObjectInfo& object = ObjectInfo(kind);
    int32_t caseless = -1;
    for (int32_t slot = 0; slot < object.slotCount; ++slot) {
        if (!SlotUsed(design, object, slot)) {
            continue;
        }
        const std::string slotName = SlotName(design, kind, slot);
        if (slotName == name) {
            return slot;
        }
        // Only the first caseless match is kept, and the loop goes on because a later slot may
        // match exactly. With "Brick" in slot 1 and "brick" in slot 3, asking for "brick" gives 3,
        // while "BRICK" gives 1.
        if (caseless < 0 && SameNameIgnoringCase(slotName, name)) {
            caseless = slot;
        }
    }
    return caseless;
}

std::variant<TTarget, TProblem> Resolve(const TDesignRecord& design, const std::string& path) {
    const size_t firstDot = path.find('.');
    // Without a dot the path can only name a field of the design itself, which has no slots; slot
    // 0 and an empty objectPath stand for it.
    if (firstDot == std::string::npos) {
        const TField* field = FindField(ObjectInfo(TObjectKind::Design), path);
        if (field == nullptr) {
            return TProblem{path, UnknownFieldHelp()};
        }
        return TTarget{TObjectKind::Design, 0, field, 0, ""};
    }
    const std::string arrayName = path.substr(0, firstDot);
    // Held in a local so that begin, end and the found iterator all belong to the same sequence.
    const auto kinds = SlotKinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                   [&](TObjectKind candidate) { return ObjectInfo(candidate).arrayName == arrayName; });
    if (kind == kinds.end()) {
        return TProblem{path, UnknownFieldHelp()};
    }
    const TObjectInfo& object = ObjectInfo(*kind);

    // The field is the last part, or the last two for one value of several ("bandGain.3"); the object's name
    // lies between and may itself hold dots.
    const std::string rest = path.substr(firstDot + 1);
    const size_t lastDot = rest.rfind('.');
    const bool named = object.kind == TObjectKind::Material || object.kind == TObjectKind::Group;
    // A dot at position 0 means an empty name or slot, as in "materials..sustain".
    if (lastDot == std::string::npos || lastDot == 0) {
        return TProblem{path, "name a field: " + arrayName + (named ? ".NAME" : ".SLOT") + ".FIELD"};
    }
    std::string key = rest.substr(0, lastDot);
    std::string fieldName = rest.substr(lastDot + 1);
    std::optional<int> index;
    // Tells a value's number from a plain field name. For "materials.Brick.bandGain.3" the first
    // split gives key "Brick.bandGain" and fieldName "3"; this one finds "bandGain" before the
    // last dot of the key, so index becomes 3, fieldName "bandGain" and key "Brick".
    if (const size_t fieldDot = key.rfind('.'); fieldDot != std::string::npos && fieldDot > 0) {
        const std::string several = key.substr(fieldDot + 1);
        const TField* field = FindField(object, several);
        int value = 0;
        const bool digits = !fieldName.empty() && std::all_of(fieldName.begin(), fieldName.end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
        // All three tests must hold before the key is shortened, so that dots within a name
        // survive. In "materials.Old.Brick.sustain" the part "Brick" is no field and "sustain" is
        // not digits, so the key stays "Old.Brick".
        if (field != nullptr && field->count > 1 && digits) {
            index = ReadAll(fieldName, value) ? value : -1;  // too long to read is out of range all the same
            fieldName = several;
            key.resize(fieldDot);
        }
    }
    const std::string objectPath = arrayName + "." + key;

    int32_t slot = -1;
    if (named) {
        slot = FindNamedSlot(design, object.kind, key);
        if (slot < 0) {
            return TProblem{objectPath, "no " + std::string(object.noun) + " named \"" + key + "\""};
        }
    } else {
        if (!ReadAll(key, slot)) {
            return TProblem{objectPath, arrayName + " are named by slot number"};
        }
        if (!SlotUsed(design, object, slot)) {
            return TProblem{objectPath, "no " + std::string(object.noun) + " in slot " + key};
        }
    }
    if (const TStandIn* standIn = object.kind == TObjectKind::Material ? FindStandIn(fieldName) : nullptr) {
        return TTarget{object.kind, slot, nullptr, 0, objectPath, standIn};
    }
    const TField* field = FindField(object, fieldName);
    if (field == nullptr) {
        return TProblem{path, "unknown field; a " + std::string(object.noun) + " has " + FieldNames(object) +
                                  (object.kind == TObjectKind::Material ? ", absorption, air" : "")};
    }
    // Refuses both a missing number and one out of range, including the -1 set above. With a count
    // of 8, "bandGain" alone and "bandGain.8" both get the message that asks for bandGain.0 to
    // bandGain.7.
    if (field->count > 1 && (!index || *index < 0 || *index >= field->count)) {
        return TProblem{path, "name one of its values, " + fieldName + ".0 to " + fieldName + "." +
                                  std::to_string(field->count - 1)};
    }
    // The index is only ever set for a field of several values, so a field of one value gets 0
    // here.
    return TTarget{object.kind, slot, field, index.value_or(0), objectPath};
}

// The text of a value as the field's kind reads it; anything else stays a string, which the field refuses
// with a message that quotes it.
TJson ValueOf(const TField& field, std::string_view text) {
    switch (field.kind) {
        case TValueKind::Number:
        case TValueKind::Integer:
        case TValueKind::OneOf:
        case TValueKind::Reference: {
            // Whole numbers are tried first so that "3" stays an integer in the JSON value. "3.5"
            // and "1e3" stop the integer reader early and are read as doubles instead, and so are
            // digits too many for 64 bits. The name of a choice fails both and goes on as a
            // string.
            int64_t whole = 0;
            if (ReadAll(text, whole)) {
                return whole;
            }
            double number = 0.0;
            if (ReadAll(text, number) && std::isfinite(number)) {
                return number;
            }
            break;
        }
        case TValueKind::Coefficient: {  // a number, or null for "not given"
            double number = 0.0;
            if (ReadAll(text, number) && std::isfinite(number)) {
                return number;
            }
            if (text == "null") {
                return nullptr;
            }
            break;
        }
        case TValueKind::Flag:
        case TValueKind::Switch:
            if (text == "true" || text == "false") {
                return text == "true";
            }
            break;
        // Every other kind keeps its text as typed, so a text field given "3" or "true" receives
        // those characters and not a number or a flag.
        default:
            break;
    }
    return std::string(text);
}

// "0.02,0.03,0.05,0.1,0.2,0.3" as an array of numbers; an item that is no number stays a string, which the
// decoder refuses with a message that quotes it.
TJson NumberList(std::string_view text) {
    TJson list = TJson::array();
    size_t start = 0;
    // Runs once more than there are commas, so empty text gives one empty item and "0.1," gives
    // 0.1 followed by an empty string. Those empty items reach the decoder instead of being
    // dropped, which keeps the item count honest.
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        double number = 0.0;
        list.push_back(ReadAll(item, number) ? TJson(number) : TJson(std::string(item)));
        if (comma == std::string_view::npos) {
            return list;
        }
        start = comma + 1;
    }
}

}  // namespace

TProblems SetDesignField(TDesignRecord& design, std::string_view assignment) {
    // The first equals sign ends the path, so the value may hold more of them: "notes=a=b" sets
    // notes to "a=b".
    const size_t equals = assignment.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return {{"", ValueText(std::string(assignment)) + " is not of the form FIELD=VALUE"}};
    }
    const std::string path(assignment.substr(0, equals));
    const auto resolved = Resolve(design, path);
    if (const auto* problem = std::get_if<TProblem>(&resolved)) {
        return {*problem};
    }
    const TTarget& target = std::get<TTarget>(resolved);
    if (target.standIn != nullptr) {
        TProblems problems;
        // Decoded into a copy of the slot, which is stored only when decode succeeds; a list that
        // fails halfway cannot leave the material half changed. The link check below is not needed
        // on this way, since only sustain and band gains change.
        TMaterialSlot material = design.materials[target.slot];
        if (target.standIn->decode(NumberList(assignment.substr(equals + 1)), material, path, problems)) {
            design.materials[target.slot] = material;
        }
        return problems;
    }
    const TObjectInfo& object = ObjectInfo(target.kind);
    if (target.field->name == "name") {
        // The editor keeps these two names as they are.
        if (target.kind == TObjectKind::Group && target.slot == 0) {
            return {{path, "the default group keeps its name"}};
        }
        // The air is recognised by its current name, not by a slot number, so renaming it would
        // make it an ordinary material to code that compares with KV_AIR_MATERIAL_NAME.
        if (target.kind == TObjectKind::Material &&
            SlotName(design, target.kind, target.slot) == KV_AIR_MATERIAL_NAME) {
            return {{path, "the air material keeps its name"}};
        }
    }

    // The record holds its slot arrays by value, so this full copy is kept on the heap and not on
    // the stack.
    auto changed = std::make_unique<TDesignRecord>(design);
    TProblems problems;
    if (!DecodeValue(*target.field, ValueOf(*target.field, assignment.substr(equals + 1)),
                     SlotBytes(*changed, object, target.slot), target.index, path, problems)) {
        return problems;
    }
    // Relinking comes after the new value is in and before the links are checked, so both steps
    // see the changed record.
    RelinkDesign(*changed);
    const TObjectNamer nameOf = [&](TObjectKind kind, int32_t slot) {
        // The changed object keeps the name the caller typed. After "materials.Brick.name=Oak" the
        // copy already says "Oak", but a problem must still point to materials.Brick. Other
        // objects go by their name or slot in the copy.
        if (kind == target.kind && slot == target.slot) {
            return target.objectPath;
        }
        const std::string arrayName(ObjectInfo(kind).arrayName);
        return kind == TObjectKind::Material || kind == TObjectKind::Group
                   ? arrayName + "." + Latin1ToUtf8(SlotName(*changed, kind, slot))
                   : arrayName + "." + std::to_string(slot);
    };
    if (target.kind != TObjectKind::Design) {
        CheckSlotLinks(*changed, target.kind, target.slot, nameOf, problems);
    }
    // The single point where the caller's design changes on this way, which is what keeps it
    // untouched after any problem.
    if (problems.empty()) {
        design = *changed;
    }
    return problems;
}

}  // namespace kelvara

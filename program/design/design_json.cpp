/*
 * Turns a design record into JSON text and back, driven by the field tables, so that both
 * directions agree on names, order and ranges. Export builds an ordered document from the used
 * slots and lays it out by hand. Import parses with a callback that catches repeated keys and deep
 * nesting, checks format and version, then decodes fields and slots into a scratch record. Only
 * when all slots are stored are derived values relinked and the checks between slots run. Problems
 * gather in one list that is passed along, and the caller's record is replaced only if that list
 * ends empty.
 */
#include "design/design_json.h"

#include "design/material_absorption.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace kelvara {
namespace {

// Numbers as the exporter writes them: shortest, and always with a fraction or an exponent, so that a double
// reads back as a double (-0.0 keeps its sign).
void WriteScalar(const TJson& value, std::string& out) {
    // A stored 3.0 has the shortest text "3" and is written "3.0"; without the suffix it would
    // parse as an integer. A text such as "1e+30" already has its exponent and stays as it is.
    if (value.is_number_float()) {
        std::string text = ShortestText(value.get<double>());
        if (text.find_first_of(".e") == std::string::npos) {
            text += ".0";
        }
        out += text;
    } else {
        out += value.dump();
    }
}

// Writes a value of whatever depth on one line by calling itself for each member. Keys pass
// through TJson(key).dump() to get their quotes and escapes.
void WriteInline(const TJson& value, std::string& out) {
    if (value.is_object()) {
        out += '{';
        const char* separator = "";
        for (const auto& [key, item] : value.items()) {
            out += separator + TJson(key).dump() + ": ";
            WriteInline(item, out);
            separator = ", ";
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        const char* separator = "";
        for (const TJson& item : value) {
            out += separator;
            WriteInline(item, out);
            separator = ", ";
        }
        out += ']';
    } else {
        WriteScalar(value, out);
    }
}

// One field of the document per line and one array element per line, so that a diff shows each changed
// object as one changed line.
std::string DocumentText(const TJson& document) {
    std::string out = "{\n";
    const char* separator = "";
    for (const auto& [key, value] : document.items()) {
        out += separator;
        out += "  " + TJson(key).dump() + ": ";
        // Only a non-empty array whose first element is an object is spread over lines. An array
        // of numbers, or an empty one written as "[]", stays on the line of its key.
        if (value.is_array() && !value.empty() && value.front().is_object()) {
            out += "[\n";
            const char* itemSeparator = "";
            for (const TJson& item : value) {
                out += itemSeparator;
                out += "    ";
                WriteInline(item, out);
                itemSeparator = ",\n";
            }
            out += "\n  ]";
        } else {
            WriteInline(value, out);
        }
        separator = ",\n";
    }
    out += "\n}\n";
    return out;
}

// A design nests four levels deep (document, array, object, array of numbers); anything far deeper is no
// design, and stopping there keeps the work linear in the text however it nests.
constexpr size_t kMaxNesting = 16;

// Thrown from inside the parser callback to abandon the parse. It is a type of its own, not a
// TJson::exception, so the importer can tell it from a syntax error.
struct ETooDeep {};

// Parses `text`, reporting every key given twice in one object (JSON keeps only one of them). Throws ETooDeep for
// containers nested deeper than kMaxNesting.
TJson ParseDocument(std::string_view text, TProblems& problems) {
    // The containers being read; each names the child it is reading, so that together they give its path.
    struct TFrame {
        bool isArray;
        size_t index = 0;
        std::string key = {};
        std::set<std::string> keys = {};
    };
    std::vector<TFrame> frames;
    // Leaves out the last frame, because that one names a child of the innermost container and not
    // the container itself. With frames for the document (key "walls"), the array (index 12) and
    // the wall object, the result is "walls[12]"; at the top level it is empty.
    const auto pathOfInnermost = [&] {
        std::string path;
        for (size_t level = 0; level + 1 < frames.size(); ++level) {
            const TFrame& frame = frames[level];
            if (frame.isArray) {
                path += '[' + std::to_string(frame.index) + ']';
            } else {
                path += (path.empty() ? "" : ".") + frame.key;
            }
        }
        return path;
    };
    // Moves an enclosing array on to its next index once an element is complete. It must run after
    // a nested container's frame is popped, so that the parent's index is the one that grows.
    // Inside an object, or for a document that is a bare value, it does nothing.
    const auto elementRead = [&] {
        if (!frames.empty() && frames.back().isArray) {
            ++frames.back().index;
        }
    };
    using TEvent = TJson::parse_event_t;
    return TJson::parse(text.begin(), text.end(), [&](int, TEvent event, TJson& parsed) {
        switch (event) {
            case TEvent::object_start:
            case TEvent::array_start:
                // Checked before the push, so 16 open containers are accepted and the seventeenth
                // is refused.
                if (frames.size() >= kMaxNesting) {
                    throw ETooDeep{};
                }
                frames.push_back({.isArray = event == TEvent::array_start});
                break;
            case TEvent::key: {
                TFrame& frame = frames.back();
                frame.key = parsed.get<std::string>();
                // The insert fails on a key this object has already had. A second "material" in
                // walls[12] is reported at "walls[12].material", a second top-level "version" at
                // plain "version".
                if (!frame.keys.insert(frame.key).second) {
                    const std::string path = pathOfInnermost();
                    problems.push_back({path + (path.empty() ? "" : ".") + frame.key, "given twice"});
                }
                break;
            }
            case TEvent::object_end:
            case TEvent::array_end:
                frames.pop_back();
                elementRead();
                break;
            case TEvent::value:
                elementRead();
                break;
        }
        // True keeps the value in the document; the callback only observes and discards nothing.
        return true;
    });
}

using TSlotIndex = std::vector<int>;  // per slot, the index of its object in the document's array, or -1

// Reads the document's array of `kind` into `design`. Objects whose fields are all right are added to `clean`
// for the checks between slots.
void ImportSlots(const TJson& document, TObjectKind kind, TDesignRecord& design, TSlotIndex& indexOfSlot,
                 std::vector<std::pair<TObjectKind, int32_t>>& clean, TProblems& problems) {
    const TObjectInfo& object = ObjectInfo(kind);
    const std::string arrayName(object.arrayName);
    // Sized before the early returns below, so that the table has an entry for each slot even when
    // the array is missing or of the wrong type.
    indexOfSlot.assign(static_cast<size_t>(object.slotCount), -1);
    const auto found = document.find(arrayName);
    if (found == document.end()) {
        problems.push_back({arrayName, "missing"});
        return;
    }
    if (!found->is_array()) {
        problems.push_back({arrayName, ValueText(*found) + " is not an array"});
        return;
    }
    // Reading goes on after this, so the problems inside the objects are reported in the same run.
    if (found->size() > static_cast<size_t>(object.slotCount)) {
        problems.push_back({arrayName, std::to_string(found->size()) + " " + arrayName + ", more than the " +
                                           std::to_string(object.slotCount) + " a design holds"});
    }
    // The slot number is not in the object's field table, so it gets a field description here and
    // passes the same range check as the others. With 8 slots, 0 to 7 are accepted. The offset is
    // 0 because it is decoded into a lone int32_t.
    const TField slotField{.name = "slot",
                           .kind = TValueKind::Integer,
                           .storage = TStorage::Int32,
                           .offset = 0,
                           .minimum = 0,
                           .maximum = object.slotCount - 1.0};
    // One buffer serves all objects of the array; StartSlot resets it for each, so nothing carries
    // over from the previous object.
    std::vector<uint8_t> bytes(object.slotSize);
    for (size_t index = 0; index < found->size(); ++index) {
        const std::string path = arrayName + "[" + std::to_string(index) + "]";
        const TJson& element = (*found)[index];
        if (!element.is_object()) {
            problems.push_back({path, ValueText(element) + " is not an object"});
            continue;
        }
        // The count is compared again at the end: the object is clean only if nothing was added in
        // between.
        const size_t problemsBefore = problems.size();
        // A material may give its absorption coefficients, and the air its climate, in place of its sustain and
        // band gains.
        const TStandIn* standIn = nullptr;
        if (kind == TObjectKind::Material) {
            for (const TStandIn& candidate : kStandIns) {
                if (element.contains(std::string(candidate.key))) {
                    if (standIn != nullptr) {
                        problems.push_back({path, "give absorption or air, not both"});
                    }
                    standIn = &candidate;
                }
            }
        }
        for (const auto& [key, value] : element.items()) {
            if (key != slotField.name && FindField(object, key) == nullptr &&
                !(kind == TObjectKind::Material && FindStandIn(key) != nullptr)) {
                problems.push_back({path + "." + key, "unknown field; a " + std::string(object.noun) + " has slot, " +
                                                          FieldNames(object)});
            }
        }
        StartSlot(object, bytes.data());
        for (const TField& field : object.fields) {
            const std::string fieldPath = path + "." + std::string(field.name);
            const auto value = element.find(std::string(field.name));
            if (standIn != nullptr && (field.name == "sustain" || field.name == "bandGain")) {
                if (value != element.end()) {
                    problems.push_back(
                        {fieldPath, "give " + std::string(standIn->key) + ", or sustain and bandGain, not both"});
                }
            } else if (value == element.end()) {
                if (!field.optional) {
                    problems.push_back({fieldPath, "missing"});
                }
            } else {
                DecodeField(field, *value, bytes.data(), fieldPath, problems);
            }
        }

        if (standIn != nullptr) {
            TMaterialSlot material;
            std::memcpy(&material, bytes.data(), sizeof material);
            standIn->decode(element.at(std::string(standIn->key)), material, path + "." + std::string(standIn->key),
                            problems);
            std::memcpy(bytes.data(), &material, sizeof material);
        }

        // The slot number is read last, so an object without a usable one still has its other
        // fields checked. It is then not stored, as there is no place for it.
        int32_t slot = -1;
        const auto slotValue = element.find(std::string(slotField.name));
        if (slotValue == element.end()) {
            problems.push_back({path + ".slot", "missing"});
            continue;
        }
        if (!DecodeValue(slotField, *slotValue, reinterpret_cast<uint8_t*>(&slot), 0, path + ".slot", problems)) {
            continue;
        }
        // The range check above makes this index valid. The first object to claim a slot keeps it:
        // if walls[2] and walls[5] both give slot 3, the problem is reported at walls[5].slot and
        // names walls[2].
        int& taken = indexOfSlot[static_cast<size_t>(slot)];
        if (taken >= 0) {
            problems.push_back({path + ".slot", "slot " + std::to_string(slot) + " is already taken by " + arrayName +
                                                    "[" + std::to_string(taken) + "]"});
            continue;
        }
        taken = static_cast<int>(index);
        // Stored even when some field was wrong, so that other objects referring to this slot find
        // it in use and do not add misleading problems. Only clean objects get their own links
        // checked.
        std::memcpy(SlotBytes(design, object, slot), bytes.data(), bytes.size());
        if (problems.size() == problemsBefore) {
            clean.emplace_back(kind, slot);
        }
    }
}

bool IsArrayName(std::string_view key) {
    const auto kinds = SlotKinds();
    return std::any_of(kinds.begin(), kinds.end(), [&](TObjectKind kind) { return ObjectInfo(kind).arrayName == key; });
}

}  // namespace

std::string ExportDesignJson(const TDesignRecord& design) {
    TJson document;
    // The ordered document keeps insertion order, so format and version come first in the text.
    document["format"] = kDesignFormatName;
    document["version"] = kDesignFormatVersion;
    const TObjectInfo& own = ObjectInfo(TObjectKind::Design);
    for (const TField& field : own.fields) {
        document[std::string(field.name)] = EncodeField(field, SlotBytes(design, own, 0));
    }
    for (const TObjectKind kind : SlotKinds()) {
        const TObjectInfo& object = ObjectInfo(kind);
        TJson items = TJson::array();
        for (int32_t slot = 0; slot < object.slotCount; ++slot) {
            if (!SlotUsed(design, object, slot)) {
                continue;
            }
            TJson item;
            // Unused slots are skipped, so the position in the array is not the slot number. With
            // slots 0 and 2 used, the second item says slot 2, and references to 2 still hold
            // after import.
            item["slot"] = slot;
            for (const TField& field : object.fields) {
                if (FieldGiven(object, field, SlotBytes(design, object, slot))) {
                    item[std::string(field.name)] = EncodeField(field, SlotBytes(design, object, slot));
                }
            }
            items.push_back(std::move(item));
        }
        document[std::string(object.arrayName)] = std::move(items);
    }
    return DocumentText(document);
}

// Proves the text by importing it into a throwaway record. If import refuses a stored value, the
// caller gets an empty string and the reasons in problems, whose earlier content is replaced.
std::string ExportImportableDesignJson(const TDesignRecord& design, TProblems& problems) {
    std::string text = ExportDesignJson(design);
    auto imported = std::make_unique<TDesignRecord>();
    problems = ImportDesignJson(text, *imported);
    return problems.empty() ? text : std::string();
}

TProblems ImportDesignJson(std::string_view text, TDesignRecord& design) {
    TProblems problems;
    TJson document;
    try {
        // Repeated keys are collected here and parsing continues, but the early returns below each
        // give a single message in their place.
        document = ParseDocument(text, problems);
    } catch (const TJson::exception& error) {
        // A syntax error, or a number beyond the range of double. what() starts with the library's own tag,
        // "[json.exception.parse_error.101] ".
        const std::string_view what = error.what();
        const size_t tagEnd = what.find("] ");
        return {{"", "not a JSON document: " + std::string(tagEnd == what.npos ? what : what.substr(tagEnd + 2))}};
    } catch (const ETooDeep&) {
        return {{"", "not a design: nested more than " + std::to_string(kMaxNesting) + " levels deep"}};
    }
    if (!document.is_object()) {
        return {{"", "not a design: the document is not a JSON object"}};
    }
    // A document of another kind gets one message, not one per field it lacks.
    const auto format = document.find("format");
    if (format == document.end() || *format != kDesignFormatName) {
        return {
            {"format", (format == document.end() ? std::string("missing") : ValueText(*format) + " is another format") +
                           "; a design document has \"format\": \"" + std::string(kDesignFormatName) + "\""}};
    }
    const auto version = document.find("version");
    if (version == document.end() || *version != kDesignFormatVersion) {
        return {{"version",
                 (version == document.end() ? std::string("missing") : ValueText(*version) + " is not supported") +
                     "; this program reads version " + std::to_string(kDesignFormatVersion)}};
    }

    const TObjectInfo& own = ObjectInfo(TObjectKind::Design);
    for (const auto& [key, value] : document.items()) {
        if (key != "format" && key != "version" && FindField(own, key) == nullptr && !IsArrayName(key)) {
            problems.push_back({key, "unknown field"});
        }
    }
    auto record = std::make_unique<TDesignRecord>();
    // Clears every byte, padding included, so slots that no object fills stay zero.
    std::memset(record.get(), 0, sizeof *record);
    for (const TField& field : own.fields) {
        const std::string name(field.name);
        const auto value = document.find(name);
        if (value == document.end()) {
            problems.push_back({name, "missing"});
        } else {
            DecodeField(field, *value, SlotBytes(*record, own, 0), name, problems);
        }
    }

    std::array<TSlotIndex, kObjectKindCount> indexOfSlot;
    std::vector<std::pair<TObjectKind, int32_t>> clean;
    for (const TObjectKind kind : SlotKinds()) {
        ImportSlots(document, kind, *record, indexOfSlot[static_cast<size_t>(kind)], clean, problems);
    }
    // Needs all the slots in place, and comes before the link checks so that they see which
    // emitter stands on each vertex.
    RelinkDesign(*record);
    // Translates a slot back to its position in the document, where the user has to look: a wall
    // read from walls[2] with slot 7 is named "walls[2]".
    const TObjectNamer nameOf = [&](TObjectKind kind, int32_t slot) {
        return std::string(ObjectInfo(kind).arrayName) + "[" +
               std::to_string(indexOfSlot[static_cast<size_t>(kind)][static_cast<size_t>(slot)]) + "]";
    };
    // Waits until all kinds are read, because a reference may point to a slot of a kind or
    // position that comes later in the document.
    for (const auto& [kind, slot] : clean) {
        CheckSlotLinks(*record, kind, slot, nameOf, problems);
    }
    CheckDesignLinks(*record, problems);

    // All or nothing: a single problem, even a repeated key, leaves the caller's design unchanged.
    if (problems.empty()) {
        design = *record;
    }
    return problems;
}

}  // namespace kelvara

/*
 * Gathers the main facts of a design into one summary and writes that summary as aligned text or
 * as JSON. SummariseDesign does the reading and computing: it counts used slots, adds up rays per
 * group, estimates the reverberation and measures the extent in metres. SummaryText and
 * SummaryJson work from the summary alone, so both show the same figures. Optional parts, the
 * estimate and the bounding box, stay empty when the design gives no basis for them, and both
 * writers test for that.
 */
#include "design/design_summary.h"

#include "acoustics/room_estimate.h"
#include "design/material_absorption.h"
#include "design/text_encoding.h"
#include "model/octave_bands.h"

#include "kv/design_record.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvara {
namespace {

// The processing options the summary lists; the output format, length and scale have lines of their own.
constexpr std::string_view kOptionNames[] = {"windowType", "windowSize", "density",     "minPower", "randomSeed",
                                             "globalRays", "panning",    "stereoWidth", "syncTail", "directLevel",
                                             "preSilence", "manualNorm", "manualNormDb"};

// Taken from the wall's field table, so the names match those the text form accepts for channel.
// The span is indexed by channel number, so the table must keep its names in that order.
std::span<const std::string_view> ChannelNames() { return FindField(ObjectInfo(TObjectKind::Wall), "channel")->names; }

std::string Fixed(double value, int decimals) {
    // snprintf cuts longer output to 63 characters and a terminator, so a huge value is shortened
    // and cannot overrun the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Only exactly 1 is singular: 0 gives "0 emitters", 1 gives "1 emitter".
std::string Counted(int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string OptionText(const std::string& name, const TJson& value) {
    if (value.is_boolean()) {
        return name + (value.get<bool>() ? " on" : " off");
    }
    std::string text = name + " " + (value.is_string() ? value.get<std::string>() : ValueText(value));
    // The ratio is shown in decibels as well: 0.001 adds " (-60.00 dB)", from 20 times log10 of
    // 0.001. Zero is left without the addition because its logarithm is minus infinity.
    if (name == "minPower" && value.is_number() && value.get<double>() > 0.0) {
        text += " (" + Fixed(20.0 * std::log10(value.get<double>()), 2) + " dB)";
    }
    return text;
}

}  // namespace

TDesignSummary SummariseDesign(const TDesignRecord& design) {
    // The braces clear the counters, which the loops below only ever increment.
    TDesignSummary summary{};
    summary.designName = Latin1ToUtf8(kv::TextField(design.designName));
    summary.designAuthor = Latin1ToUtf8(kv::TextField(design.designAuthor));
    const std::string notes = Latin1ToUtf8(kv::TextField(design.notes));
    // Stops at either line-end character, so Windows line ends leave no stray carriage return.
    // Without a line end, npos makes substr take the whole text.
    summary.notesFirstLine = notes.substr(0, notes.find_first_of("\r\n"));
    summary.sampleRate = design.sampleRate;
    summary.bitDepth = design.bitDepth;
    summary.maxTime = design.maxTime;
    summary.scale = design.scale;

    for (const TWallSlot& wall : design.walls) {
        if (wall.used) {
            ++summary.wallCount;
            // The channel is used as an array index, so it is checked against the range first. A
            // wall with a channel outside it still counts in wallCount but in no channel.
            if (wall.recepting && wall.channel >= 0 && wall.channel < KV_MAX_CHANNELS) {
                ++summary.receptingWallsPerChannel[static_cast<size_t>(wall.channel)];
            }
        }
    }
    // The groups must be collected before the emitters are read, since each emitter adds to its
    // group's entry.
    for (int32_t slot = 0; slot < KV_MAX_GROUPS; ++slot) {
        const TGroupSlot& group = design.groups[slot];
        if (group.used) {
            summary.groups.push_back({slot, Latin1ToUtf8(kv::TextField(group.name)), group.ticked != 0, 0, 0});
        }
    }
    for (const TEmitterSlot& emitter : design.emitters) {
        if (!emitter.used) {
            continue;
        }
        ++summary.emitterCount;
        // Found by slot number because the list holds used groups only: with groups 0 and 3 in
        // use, group 3 sits at position 1. An emitter whose group is not in use counts in
        // emitterCount but in no group, so the group counts can add up to less than the total.
        const auto group =
            std::find_if(summary.groups.begin(), summary.groups.end(),
                         [&](const TDesignSummary::TGroup& entry) { return entry.slot == emitter.group; });
        if (group != summary.groups.end()) {
            ++group->emitterCount;
            // With globalRays at 10000, two emitters that use it and one with its own 50000 give
            // their group 70000 rays.
            group->rayCount += emitter.useGlobalRays ? design.globalRays : emitter.rayCount;
        }
    }
    for (int32_t slot = 0; slot < KV_MAX_MATERIALS; ++slot) {
        const TMaterialSlot& material = design.materials[slot];
        if (material.used) {
            // Scans the walls once per used material. The used test keeps material numbers in
            // unused wall slots out of the count.
            const auto walls = std::count_if(std::begin(design.walls), std::end(design.walls),
                                             [&](const TWallSlot& wall) { return wall.used && wall.material == slot; });
            TJson absorption = TJson::array();
            for (const double alpha : kv::OctaveAbsorptionOf(material)) {
                // Rounded to two decimals here and not in the writers, so the JSON carries the
                // same figures as the text: 0.1234 becomes 12.34, then 12, then 0.12.
                absorption.push_back(std::round(100.0 * alpha) / 100.0);
            }
            summary.materials.push_back({slot, Latin1ToUtf8(kv::TextField(material.name)), static_cast<int>(walls),
                                         std::move(absorption), kv::ScatteringOf(material)});
        }
    }
    const TObjectInfo& own = ObjectInfo(TObjectKind::Design);
    if (const kv::analysis::TRoomEstimate room = kv::analysis::EstimateRoom(design);
        room.closed && std::isfinite(room.midSabineSeconds)) {
        // Both times are set together or not at all; the writers test only sabineSeconds before
        // they read the two.
        summary.sabineSeconds = room.midSabineSeconds;
        summary.eyringSeconds = room.midEyringSeconds;
    }
    summary.options = TJson::object();
    for (const std::string_view name : kOptionNames) {
        // The result of FindField is used without a test, so every entry of kOptionNames must be
        // the name of a field of the design. The values are encoded by the same field table as the
        // design's own text form.
        summary.options[std::string(name)] = EncodeField(*FindField(own, name), SlotBytes(design, own, 0));
    }
    for (const TVertexSlot& vertex : design.vertices) {
        if (!vertex.used) {
            continue;
        }
        ++summary.vertexCount;
        // Metres as the engine computes them: each coordinate times the scale.
        const double x = vertex.x * design.scale;
        const double y = vertex.y * design.scale;
        // The first used vertex opens the box as a single point. Starting from zeros would stretch
        // the box to the origin even where no vertex lies there. At scale 0.5, vertices (2, 4) and
        // (10, 6) give x 1 to 5 and y 2 to 3.
        if (!summary.boundingBox) {
            summary.boundingBox = TDesignSummary::TBox{x, y, x, y};
        }
        TDesignSummary::TBox& box = *summary.boundingBox;
        box = {std::min(box.minX, x), std::min(box.minY, y), std::max(box.maxX, x), std::max(box.maxY, y)};
    }
    return summary;
}

std::string SummaryText(const TDesignSummary& summary) {
    std::string text;
    const auto line = [&](const char* label, const std::string& value) {
        char head[16];
        // Pads the label to 11 characters and adds a space, 12 in all, which fits the buffer with
        // its terminator. An empty label gives 12 spaces, so further groups and materials line up
        // under the first.
        std::snprintf(head, sizeof head, "%-11s ", label);
        text += head + value + "\n";
    };
    line("Design", summary.designName);
    line("Author", summary.designAuthor);
    line("Notes", summary.notesFirstLine);
    line("Output", std::to_string(summary.sampleRate) + " Hz, " + std::to_string(summary.bitDepth) + " bit, " +
                       ShortestText(summary.maxTime) + " s");
    const std::string scale = "scale " + ShortestText(summary.scale) + " m per unit";
    if (summary.boundingBox) {
        const TDesignSummary::TBox& box = *summary.boundingBox;
        line("Size", Fixed(box.maxX - box.minX, 2) + " x " + Fixed(box.maxY - box.minY, 2) + " m (x " +
                         Fixed(box.minX, 2) + " to " + Fixed(box.maxX, 2) + ", y " + Fixed(box.minY, 2) + " to " +
                         Fixed(box.maxY, 2) + "; " + scale + ")");
    } else {
        line("Size", "no vertices (" + scale + ")");
    }
    std::string recepting;
    int receptingCount = 0;
    for (size_t channel = 0; channel < summary.receptingWallsPerChannel.size(); ++channel) {
        // Channels without recepting walls are left out. Twelve walls, two of them recepting on
        // the right, read "12, 2 recepting: Right 2"; with none the line ends after "0 recepting".
        // The total is added up from the channels, so it always agrees with the list.
        if (const int count = summary.receptingWallsPerChannel[channel]; count > 0) {
            recepting +=
                (recepting.empty() ? ": " : ", ") + std::string(ChannelNames()[channel]) + " " + std::to_string(count);
            receptingCount += count;
        }
    }
    line("Walls", std::to_string(summary.wallCount) + ", " + std::to_string(receptingCount) + " recepting" + recepting);
    line("Vertices", std::to_string(summary.vertexCount));
    line("Emitters", std::to_string(summary.emitterCount));
    const char* label = "Groups";
    for (const TDesignSummary::TGroup& group : summary.groups) {
        line(label, std::string(group.ticked ? "[x] " : "[ ] ") + group.name + ": " +
                        Counted(group.emitterCount, "emitter") + ", " + Counted(group.rayCount, "ray"));
        // Only the first group carries the label. A design without groups in use gets no such line
        // at all.
        label = "";
    }
    label = "Materials";
    for (const TDesignSummary::TMaterial& material : summary.materials) {
        // The air fills the room; no wall is made of it.
        std::string coefficients;
        for (const TJson& alpha : material.absorption) {
            // Each coefficient brings its own leading space, because the list is appended directly
            // after "8 kHz".
            coefficients += ' ';
            coefficients += Fixed(alpha.get<double>(), 2);
        }
        // The inner parentheses keep the choice to the part after the name; without them the
        // condition would take in the whole sum. The air's wall count and coefficients are dropped
        // only in this text, while the JSON gives them for every material.
        line(label, material.name + ": " +
                        (material.name == KV_AIR_MATERIAL_NAME
                             ? "the air"
                             : Counted(material.wallCount, "wall") + ", absorption 63 Hz-8 kHz" + coefficients +
                                   ", scattering " + Fixed(material.scattering, 2)));
        label = "";
    }
    std::string options;
    for (const auto& [name, value] : summary.options.items()) {
        options += (options.empty() ? "" : ", ") + OptionText(name, value);
    }
    line("Options", options);
    line("Estimate", summary.sabineSeconds ? "T60 " + Fixed(*summary.sabineSeconds, 2) + " s (Sabine), " +
                                                 Fixed(*summary.eyringSeconds, 2) + " s (Eyring) at 500 Hz-1 kHz"
                                           : std::string("no closed room of reflecting walls: no diffuse field"));
    return text;
}

TJson SummaryJson(const TDesignSummary& summary) {
    TJson json;
    json["designName"] = summary.designName;
    json["designAuthor"] = summary.designAuthor;
    json["notesFirstLine"] = summary.notesFirstLine;
    json["sampleRate"] = summary.sampleRate;
    json["bitDepth"] = summary.bitDepth;
    json["maxTime"] = summary.maxTime;
    json["scale"] = summary.scale;
    json["walls"] = summary.wallCount;
    // Set to an empty object first, so the key is present even when no wall is recepting. A
    // channel missing from it has no recepting walls.
    json["receptingWalls"] = TJson::object();
    for (size_t channel = 0; channel < summary.receptingWallsPerChannel.size(); ++channel) {
        if (const int count = summary.receptingWallsPerChannel[channel]; count > 0) {
            json["receptingWalls"][std::string(ChannelNames()[channel])] = count;
        }
    }
    json["vertices"] = summary.vertexCount;
    json["emitters"] = summary.emitterCount;
    // Created as an empty array, so a reader finds a list to walk through even without groups;
    // materials are handled the same way.
    json["groups"] = TJson::array();
    for (const TDesignSummary::TGroup& group : summary.groups) {
        json["groups"].push_back({{"slot", group.slot},
                                  {"name", group.name},
                                  {"ticked", group.ticked},
                                  {"emitters", group.emitterCount},
                                  {"rays", group.rayCount}});
    }
    json["materials"] = TJson::array();
    for (const TDesignSummary::TMaterial& material : summary.materials) {
        json["materials"].push_back({{"slot", material.slot},
                                     {"name", material.name},
                                     {"walls", material.wallCount},
                                     {"absorption", material.absorption},
                                     {"scattering", material.scattering}});
    }
    json["options"] = summary.options;
    // The key is always written, with null for no estimate, so readers can tell "none" from a time
    // of zero. The null is wrapped in TJson because both branches must have one type.
    json["estimate"] = summary.sabineSeconds
                           ? TJson{{"sabineSeconds", *summary.sabineSeconds}, {"eyringSeconds", *summary.eyringSeconds}}
                           : TJson(nullptr);
    // Null when no vertex is in use, since a box of zeros would look like a real one at the
    // origin.
    if (summary.boundingBox) {
        const TDesignSummary::TBox& box = *summary.boundingBox;
        json["boundingBoxMetres"] = {{"minX", box.minX}, {"minY", box.minY}, {"maxX", box.maxX}, {"maxY", box.maxY}};
    } else {
        json["boundingBoxMetres"] = nullptr;
    }
    return json;
}

}  // namespace kelvara

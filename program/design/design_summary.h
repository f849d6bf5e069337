// What a design holds, in brief, for `kelvara info`: for people as text, for scripts as JSON.
#pragma once

#include "design/design_fields.h"

#include "kv/design.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {

struct TDesignSummary {
    struct TGroup {
        int32_t slot;
        std::string name;
        bool ticked;
        int emitterCount;
        int64_t rayCount;  // rays its emitters emit, each its own count or the design's global one
    };
    struct TMaterial {
        int32_t slot;
        std::string name;
        int wallCount;
        TJson absorption;  // per octave, 63 Hz to 8 kHz, as the accurate engine reads it (given or from the curve)
        double scattering = 0.0;  // as the accurate engine reads it (given or from the cone)
    };
    struct TBox {  // metres
        double minX, minY, maxX, maxY;
    };

    // Texts in UTF-8.
    std::string designName;
    std::string designAuthor;
    std::string notesFirstLine;
    int32_t sampleRate;
    int32_t bitDepth;
    double maxTime;  // seconds
    double scale;    // metres per geometry unit
    int wallCount;
    std::array<int, KV_MAX_CHANNELS> receptingWallsPerChannel;
    int vertexCount;
    int emitterCount;
    std::vector<TGroup> groups;        // the used group slots, in slot order
    std::vector<TMaterial> materials;  // the used material slots, in slot order
    TJson options;                     // the processing options, by name as in the text form
    std::optional<TBox> boundingBox;   // of the used vertices; none without any
    // What theory expects of the plan at 500 Hz-1 kHz (seconds); none when its walls close no room.
    std::optional<double> sabineSeconds;
    std::optional<double> eyringSeconds;
};

TDesignSummary SummariseDesign(const TDesignRecord& design);

// Aligned "Label  value" lines ending with a newline.
std::string SummaryText(const TDesignSummary& summary);

TJson SummaryJson(const TDesignSummary& summary);

}  // namespace kelvara

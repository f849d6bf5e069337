// A design as a JSON document that people can read, diff and edit, and back again (docs/design-json.md).
#pragma once

#include "design/design_fields.h"

#include "kv/design.h"

#include <string>
#include <string_view>

namespace kelvara {

inline constexpr std::string_view kDesignFormatName = "kelvara-design";
inline constexpr int kDesignFormatVersion = 1;

// The design as a version 1 document: the design's own fields, then one array each of its used materials,
// groups, vertices, walls and emitters, one object per line, each with its slot number. Numbers are written
// in the shortest form that reads back as exactly the stored double; texts are the record's Latin-1 bytes in
// UTF-8. Ends with a newline.
std::string ExportDesignJson(const TDesignRecord& design);

// The document of `design` when it imports back, as what export writes must; otherwise empty, with the problems
// import finds in it (a value the engine renders but the editor does not offer, such as a window of 55 taps).
std::string ExportImportableDesignJson(const TDesignRecord& design, TProblems& problems);

// Reads a document into `design`, checking everything the editor would refuse or the engine would fail on.
// Returns every problem found, each at its JSON path ("walls[12].material"); when there is any, `design` is
// left as it was. What it stores is in the form kv::PrepareForSave gives, so importing the export of a valid
// design gives back exactly kv::PrepareForSave of it.
TProblems ImportDesignJson(std::string_view text, TDesignRecord& design);

}  // namespace kelvara

// Reading a design the way a user names it: a file or standard input ("-"), in either of its forms, the binary
// design file or its JSON text, told apart by content.
#pragma once

#include "kv/design.h"

#include <string>

namespace kelvara {

// A design's text is some tens of kilobytes; anything longer is not a design (and /dev/zero never ends).
inline constexpr size_t kMaxDesignInputBytes = size_t{64} << 20;

// Reads `file` ("-": standard input) into `bytes`, at most one block past kMaxDesignInputBytes so that the
// caller can refuse an input that long. Returns false with errno set when it cannot be read.
bool ReadDesignInput(const std::string& file, std::string& bytes);

// Whether `bytes` is a design's JSON form rather than its binary file: the first character that is not white
// space (after a UTF-8 byte-order mark) opens an object.
bool LooksLikeJson(const std::string& bytes);

// Loads the design `file` names into `design`. On failure returns what went wrong, one line per problem, each
// naming the file; `design` is then left as it was.
std::string LoadAnyDesign(const std::string& file, TDesignRecord& design);

}  // namespace kelvara

// Changes one field of a design by its path in the text form, for `kelvara render --set FIELD=VALUE`:
//   maxTime=3                        a field of the design itself
//   materials.Brick.sustain=0.8      a field of a material or group, found by its name
//   materials.Brick.bandGain.3=0.9   one of a material's eight band gains (0 to 7)
//   emitters.2.rayCount=50000        a field of a vertex, wall or emitter, found by its slot number
// Values are written as in the text form: numbers, true or false, the names of choices (windowType=Hanning,
// channel=Right), colours as #rrggbb and texts as they are (UTF-8).
#pragma once

#include "design/design_fields.h"

#include "kv/design.h"

#include <string_view>

namespace kelvara {

// Applies `assignment` ("FIELD=VALUE") to `design`. The value must lie within the range the editor allows
// and the design must keep its links (a wall's material and ends, an emitter's vertex and group, unique
// names). Returns the problems, each naming the field; on any, `design` is unchanged.
TProblems SetDesignField(TDesignRecord& design, std::string_view assignment);

}  // namespace kelvara

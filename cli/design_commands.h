// `kelvara info`, `kelvara export`, `kelvara import` and `kelvara check`: what a design holds, the design as
// JSON text and back, and the problems of its plan. "-" names standard output (export) or standard input (import).
#pragma once

#include "kv/design.h"
#include "kv/kv.h"

#include <string>

namespace kelvara {

int RunInfo(const std::string& designFile, bool json);
int RunExport(const std::string& designFile, const std::string& jsonFile);
int RunImport(const std::string& jsonFile, const std::string& designFile);
// Lists the plan's problems (exit status 1 when there is any); `trace` adds the checks that trace the ticked
// groups with `settings`.
int RunCheck(const std::string& designFile, bool json, bool trace, const TProcessSettings& settings);

// Loads a design file into `design`; on failure says so on standard error, prefixed with `command`.
bool LoadDesign(const char* command, const std::string& designFile, TDesignRecord& design);

}  // namespace kelvara

// Writing an output file the way a careful tool does: the old file stays whole until the new one is complete,
// and replacing it changes nothing else about it.
#pragma once

#include <functional>
#include <string>

namespace kelvara {

// Writes the whole file at the path it is given; returns "" on success, else the reason.
using TFileWriter = std::function<std::string(const std::string& path)>;

// Writes `fileName` by `write`. A regular file, or a name where nothing is yet, is written as a scratch file of
// a unique name in the same folder (never a name a user's file may have) and renamed over it once complete:
// the replaced file's permissions (and owner, where allowed) carry over, a new file gets those the umask
// allows, and a symbolic link keeps pointing where it did while the file it names is replaced. Anything else
// (a device such as /dev/full, a pipe) is written in place. Returns "" on success, else the reason; the
// scratch file is gone on every path.
std::string WriteReplacing(const std::string& fileName, const TFileWriter& write);

// True when `fileName` is a device or a pipe, which WriteReplacing writes in place: a writer that goes back to
// finish a header cannot write it, and renaming a file over it would replace it.
bool WritesInPlace(const std::string& fileName);

// A writer for text: all of `text`, or the system's reason it could not be.
TFileWriter TextWriter(std::string text);

// `text` on standard output for "-", else as the file `fileName` through WriteReplacing. Returns "" or the reason.
std::string WriteTextOutput(const std::string& fileName, const std::string& text);

}  // namespace kelvara

// Impulse files in the containers other programs read: the engine writes WAV; FLAC and AIFF hold the same
// samples, bit for bit, in another container.
#pragma once

#include <optional>
#include <string>

namespace kv::analysis {

enum class TAudioContainer { Wav, Flac, Aiff };

// The container a file name asks for by its extension (.wav, .flac, .aif or .aiff, in any case); a name
// without an extension is a WAV file; nothing for any other extension.
std::optional<TAudioContainer> ContainerForName(const std::string& fileName);

// The extensions ContainerForName knows, for messages: ".wav, .flac or .aiff".
std::string KnownContainerExtensions();

// Whether `container` holds samples of `bits` (8, 16, 24, or 32 for float): FLAC holds integers only.
bool ContainerHolds(TAudioContainer container, int bits);

// Copies the samples of the WAV file `wavFile` into a new `container` file `outputFile`, bit for bit.
// Fails with EAnalysisError naming the file.
void CopyIntoContainer(const std::string& wavFile, const std::string& outputFile, TAudioContainer container);

}  // namespace kv::analysis

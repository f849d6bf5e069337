/*
 * Chooses an audio container from a file name and copies a WAV file into it through libsndfile.
 * The table kContainers links extension, container and libsndfile format for both tasks.
 * CopyIntoContainer keeps the rate and the channel count, and throws EAnalysisError with the name
 * of the file concerned when a step fails.
 */
#include "acoustics/audio_container.h"

#include "acoustics/impulse_signal.h"
#include "sndfile_handle.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace kv::analysis {
namespace {

struct TContainerFormat {
    TAudioContainer container;
    const char* extension;
    int format;
};

// Extensions are in lower case, because ContainerForName compares them with a lowered one.
constexpr TContainerFormat kContainers[] = {
    {TAudioContainer::Wav, ".wav", SF_FORMAT_WAV},
    {TAudioContainer::Flac, ".flac", SF_FORMAT_FLAC},
    {TAudioContainer::Aiff, ".aiff", SF_FORMAT_AIFF},
    {TAudioContainer::Aiff, ".aif", SF_FORMAT_AIFF},
};

const TContainerFormat& FormatOf(TAudioContainer container) {
    // The search result is used without a test for "not found", so every TAudioContainer value
    // needs a row in the table. Of the two AIFF rows the first is taken; their formats are the
    // same.
    return *std::find_if(std::begin(kContainers), std::end(kContainers),
                         [container](const TContainerFormat& known) { return known.container == container; });
}

// The sample encoding of `wavSubtype` in `container`: 8-bit WAV samples are unsigned, FLAC's and AIFF's signed.
int SubtypeIn(TAudioContainer container, int wavSubtype) {
    return wavSubtype == SF_FORMAT_PCM_U8 && container != TAudioContainer::Wav ? SF_FORMAT_PCM_S8 : wavSubtype;
}

[[noreturn]] void Fail(const std::string& fileName, const std::string& reason) {
    throw EAnalysisError("\"" + fileName + "\": " + reason);
}

}  // namespace

// "Hall.FLAC" gives Flac, a name without an extension gives Wav, and an extension outside the
// table gives nothing, which leaves the refusal to the caller.
std::optional<TAudioContainer> ContainerForName(const std::string& fileName) {
    std::string extension = std::filesystem::path(fileName).extension().string();
    if (extension.empty()) {
        return TAudioContainer::Wav;
    }
    // The parameter is unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const TContainerFormat& known : kContainers) {
        if (extension == known.extension) {
            return known.container;
        }
    }
    return std::nullopt;
}

std::string KnownContainerExtensions() { return ".wav, .flac or .aiff"; }

bool ContainerHolds(TAudioContainer container, int bits) { return container != TAudioContainer::Flac || bits != 32; }

void CopyIntoContainer(const std::string& wavFile, const std::string& outputFile, TAudioContainer container) {
    SF_INFO in{};
    const TSndFile source(sf_open(wavFile.c_str(), SFM_READ, &in));
    if (!source) {
        // A failed open leaves no handle, so libsndfile is asked for its error with a null one.
        Fail(wavFile, sf_strerror(nullptr));
    }
    const int subtype = in.format & SF_FORMAT_SUBMASK;
    SF_INFO out{};
    out.samplerate = in.samplerate;
    out.channels = in.channels;
    // Masking out the subtype has dropped the container and byte order bits of the source, which
    // must not reach the new format.
    out.format = FormatOf(container).format | SubtypeIn(container, subtype);
    // Tested before the output is opened, since opening for writing creates or empties the file.
    if (sf_format_check(&out) == 0) {
        Fail(outputFile, "this container cannot hold these samples");
    }
    // Not const like the source: the handle is released at the end, so that the result of closing
    // it can be checked.
    TSndFile target(sf_open(outputFile.c_str(), SFM_WRITE, &out));
    if (!target) {
        Fail(outputFile, sf_strerror(nullptr));
    }
    // Integers and floats each travel in their own kind, so no sample is rounded on the way.
    constexpr sf_count_t kFrames = 4096;
    const bool floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::vector<int> integers(floating ? 0 : static_cast<size_t>(kFrames * in.channels));
    std::vector<float> floats(floating ? static_cast<size_t>(kFrames * in.channels) : 0);
    for (;;) {
        const sf_count_t frames = floating ? sf_readf_float(source.get(), floats.data(), kFrames)
                                           : sf_readf_int(source.get(), integers.data(), kFrames);
        // No frames come back both at the end of the file and after an error; sf_error behind the
        // loop tells the two apart.
        if (frames <= 0) {
            break;
        }
        const sf_count_t written = floating ? sf_writef_float(target.get(), floats.data(), frames)
                                            : sf_writef_int(target.get(), integers.data(), frames);
        if (written != frames) {
            Fail(outputFile, sf_strerror(target.get()));
        }
    }
    if (sf_error(source.get()) != SF_ERR_NO_ERROR) {
        Fail(wavFile, sf_strerror(source.get()));
    }
    // Closing writes what the container keeps to the end (FLAC's last frames, AIFF's sizes).
    if (sf_close(target.release()) != 0) {
        Fail(outputFile, "could not be completed");
    }
}

}  // namespace kv::analysis

// The impulse file: RIFF/WAVE with the canonical 44-byte header (PCM, or IEEE float for 32 bits) or the
// WAVE_FORMAT_EXTENSIBLE one, the interleaved samples and a LIST/INFO chunk naming the impulse, its author and
// the program.
#pragma once

#include "files/file_stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kv {

// How the fmt chunk describes the samples: the canonical 16-byte form every reader knows, or
// WAVE_FORMAT_EXTENSIBLE with the speaker position of each channel (and a fact chunk), which multichannel and
// float files need for hosts to know their layout.
enum class TWaveHeader { Canonical, Extensible };

// The speaker positions of `channelCount` channels in the order WAV files keep them: mono is the centre, then
// stereo, quad (front and back pairs), 5.1 and 7.1; other counts have no standard layout (0).
uint32_t StandardChannelMask(int32_t channelCount);

// Writes the whole file to `stream`, a file newly created by the caller (who commits it afterwards).
// data: frameCount frames of channelCount samples of bits/8 bytes each (bits 8, 16, 24 or 32), as the
// ditherers filled them. title, author and comment go into INAM, IENG and ICMT entries when not empty.
void WriteRiffWave(TFileStream& stream, const uint8_t* data, size_t frameCount, int32_t channelCount,
                   int32_t sampleRate, int32_t bits, const std::string& title, const std::string& author,
                   const std::string& comment = {}, TWaveHeader header = TWaveHeader::Canonical);

// Creates `fileName` and writes the whole file into it (as WriteRiffWave); the file replaces any earlier one only
// once it is complete, and only when `cancelled` then says no. Returns whether it did.
bool WriteWaveFile(const std::string& fileName, const uint8_t* data, size_t frameCount, int32_t channelCount,
                   int32_t sampleRate, int32_t bits, const std::string& title, const std::string& author,
                   const std::string& comment, const std::function<bool()>& cancelled,
                   TWaveHeader header = TWaveHeader::Canonical);

}  // namespace kv

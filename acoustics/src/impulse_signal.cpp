/*
 * Reads audio through libsndfile as interleaved doubles and writes signals as float WAV files. On
 * opening, the RIFF chunks are walked first to find how many bytes hold audio, then libsndfile
 * reads the file through callbacks that stop at that limit, so trailing metadata after a streamed
 * data chunk is not decoded as sound. Reading advances a frame counter shared by successive calls,
 * so a signal can be taken in parts. Read failures and write failures throw different exception
 * types. A writer has to be closed explicitly for errors at the end of the file to be reported.
 */
#include "acoustics/impulse_signal.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace kv::analysis {
namespace {

// The handle type is a C pointer, so unique_ptr needs this to close it. The result of sf_close is
// dropped here, which is why TFloatWavWriter::Close calls sf_close itself.
struct TSndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using TSndFile = std::unique_ptr<SNDFILE, TSndFileCloser>;

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Used on the writing side; reading problems go through FailReading, so callers can tell the two
// apart by exception type.
[[noreturn]] void FailWith(const std::string& fileName, const std::string& reason) {
    throw EAnalysisError("\"" + fileName + "\": " + reason);
}

[[noreturn]] void FailReading(const std::string& fileName, const std::string& reason) {
    throw ESignalUnreadable("\"" + fileName + "\": " + reason);
}

// Bytes are widened to uint32_t before shifting, because a byte promoted to int and shifted by 24
// could run into the sign bit. The bytes 24 08 00 00 (hex) give 0x0824 = 2084.
uint32_t ReadU32LE(const unsigned char* bytes) {
    return bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

// Chunks that writers put after a streamed data chunk; an unknown name there is taken as audio.
bool IsTrailingChunkName(const unsigned char* name) {
    // Names are exactly four bytes, padded with a space where shorter, since the comparison covers
    // four bytes and no terminator.
    static constexpr const char* kNames[] = {"LIST", "id3 ", "ID3 ", "PEAK", "cue ", "smpl", "inst", "bext",
                                             "iXML", "JUNK", "acid", "_PMX", "axml", "cart", "fact", "labl"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* known) { return std::memcmp(name, known, 4) == 0; });
}

// Where the audio of a streamed data chunk (starting at `dataOffset`) ends: at the earliest offset in the file's
// last megabyte from which a chain of known chunks ends exactly at the end of the file, else at the end.
int64_t StreamedDataEnd(std::FILE* file, int64_t dataOffset, int64_t fileBytes) {
    // The search never starts before the audio itself, so a short file is examined from dataOffset
    // on.
    const int64_t tailOffset = std::max(dataOffset, fileBytes - (int64_t{1} << 20));
    std::vector<unsigned char> tail(static_cast<size_t>(fileBytes - tailOffset));
    if (std::fseek(file, static_cast<long>(tailOffset), SEEK_SET) != 0 ||
        std::fread(tail.data(), 1, tail.size(), file) != tail.size()) {
        // Without the tail no chain can be proven, so everything up to the end counts as audio.
        return fileBytes;
    }
    // reaches[i]: the chunks from tail offset i end exactly at the end (a chunk of odd size with or without
    // its pad byte).
    std::vector<bool> reaches(tail.size() + 1, false);
    // The empty chain: a chunk that stops exactly at the end of the file is the last one.
    reaches[tail.size()] = true;
    int64_t end = fileBytes;
    // Runs downwards from the last offset with room for an 8-byte chunk header, so reaches[next]
    // is already settled when offset i asks for it. A tail of 20 bytes starts at i = 12; one under
    // 8 bytes skips the loop.
    for (size_t i = tail.size() >= 8 ? tail.size() - 8 + 1 : 0; i-- > 0;) {
        if (!IsTrailingChunkName(&tail[i])) {
            continue;
        }
        // Summed in 64 bits so that a huge size field cannot wrap round to an offset inside the
        // tail. With "LIST" at i = 8 and a size of 4, next is 20, the end of a 20-byte tail, so
        // the audio ends at i = 8.
        const uint64_t next = i + 8 + uint64_t{ReadU32LE(&tail[i + 4])};
        // The 8 header bytes do not change parity, so next - i is odd exactly when the chunk size
        // is.
        const bool padded = (next - i) % 2 == 1 && next + 1 <= tail.size() && reaches[next + 1];
        if ((next <= tail.size() && reaches[next]) || padded) {
            reaches[i] = true;
            // Because i falls, the last assignment leaves the earliest offset that starts a
            // complete chain.
            end = tailOffset + static_cast<int64_t>(i);
        }
    }
    return end;
}

// Sizes of a RIFF WAVE file: how many bytes libsndfile may see, or a refusal for a data chunk cut short. Other
// files are seen whole.
int64_t VisibleBytes(const std::string& fileName, std::FILE* file, int64_t fileBytes) {
    // Reading moves the file position, so the caller has to rewind before handing the file on.
    unsigned char header[12];
    if (std::fread(header, 1, 12, file) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        return fileBytes;
    }
    // Until a fmt chunk is seen, sizes are compared in bytes, as if a frame were one byte.
    uint32_t blockAlign = 1;
    for (int64_t at = 12; at + 8 <= fileBytes;) {
        // Room for the 8-byte chunk header plus the first 14 bytes of a fmt chunk, so fmt bytes
        // 12-13 land at indices 20 and 21.
        unsigned char chunk[22];
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fread(chunk, 1, 8, file) != 8) {
            break;
        }
        const uint32_t chunkBytes = ReadU32LE(chunk + 4);
        const int64_t dataOffset = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkBytes >= 14 && std::fread(chunk + 8, 1, 14, file) == 14) {
            // At least 1, because the frame counts below divide by it.
            blockAlign = std::max<uint32_t>(chunk[20] | (uint32_t{chunk[21]} << 8), 1);  // fmt bytes 12-13
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A writer that streams cannot know the length in advance and leaves this marker
            // instead, so the end must be searched for.
            if (chunkBytes == 0xFFFFFFFFu) {
                return StreamedDataEnd(file, dataOffset, fileBytes);
            }
            // Compared in whole frames, so a few stray bytes short of a frame do not matter. With
            // blockAlign 4, a promise of 400 bytes and 398 held give 100 against 99 frames: one
            // missing.
            const int64_t promised = chunkBytes / blockAlign;
            const int64_t held = (fileBytes - dataOffset) / blockAlign;
            if (promised > held) {
                FailReading(fileName, "cut short: the header promises " + std::to_string(promised) +
                                          " frames, the file holds " + std::to_string(held) + " (" +
                                          std::to_string(promised - held) + " missing)");
            }
            return fileBytes;
        }
        // RIFF chunks start at even offsets, so an odd size is followed by a pad byte: a chunk of
        // 5 bytes advances by 8 + 5 + 1 = 14. The offset grows by at least 8 per round, so the
        // loop ends even on zero sizes.
        at = dataOffset + chunkBytes + (chunkBytes & 1);
    }
    return fileBytes;
}

}  // namespace

// The file and the part of it libsndfile reads through its virtual I/O.
struct TSignalReader::TSource {
    std::unique_ptr<std::FILE, TFileCloser> file;
    int64_t visibleBytes = 0;
    // Kept between 0 and visibleBytes by Seek and Read, and equal to the offset of `file` whenever
    // libsndfile calls in.
    int64_t position = 0;
    // Declared last so that it is destroyed first: closing the sound may still call back into
    // `file` and the fields above.
    TSndFile sound;

    static sf_count_t Length(void* user) { return static_cast<TSource*>(user)->visibleBytes; }
    // Offsets from the end count from visibleBytes, not from the real end of the file, and targets
    // outside the visible part are clamped to its borders.
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        TSource& source = *static_cast<TSource*>(user);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.position : source.visibleBytes;
        const int64_t target = std::clamp<int64_t>(base + offset, 0, source.visibleBytes);
        if (std::fseek(source.file.get(), static_cast<long>(target), SEEK_SET) != 0) {
            return -1;
        }
        source.position = target;
        return target;
    }
    static sf_count_t Read(void* bytes, sf_count_t count, void* user) {
        TSource& source = *static_cast<TSource*>(user);
        // Trims the request at the visible end, where libsndfile then sees an ordinary end of
        // file.
        const int64_t wanted = std::clamp<int64_t>(count, 0, source.visibleBytes - source.position);
        const size_t got = std::fread(bytes, 1, static_cast<size_t>(wanted), source.file.get());
        source.position += static_cast<int64_t>(got);
        return static_cast<sf_count_t>(got);
    }
    // The sound is opened with SFM_READ, so this merely fills the slot in SF_VIRTUAL_IO.
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* user) { return static_cast<TSource*>(user)->position; }
};

TSignalReader::TSignalReader(const std::string& fileName, int maxChannels)
    : fileName_(fileName), source_(std::make_unique<TSource>()) {
    source_->file.reset(std::fopen(fileName.c_str(), "rb"));
    struct stat status {};
    if (!source_->file || ::fstat(::fileno(source_->file.get()), &status) != 0) {
        FailReading(fileName, std::strerror(errno));
    }
    // The checks in VisibleBytes rest on st_size and on seeking, which a pipe or device does not
    // offer.
    if (!S_ISREG(status.st_mode)) {
        FailReading(fileName, "not a regular file");
    }
    source_->visibleBytes = VisibleBytes(fileName, source_->file.get(), status.st_size);
    // VisibleBytes has moved the file offset, while position is still 0; the two must agree before
    // libsndfile starts.
    std::rewind(source_->file.get());
    SF_VIRTUAL_IO io{&TSource::Length, &TSource::Seek, &TSource::Read, &TSource::Write, &TSource::Tell};
    SF_INFO info{};
    // The callbacks get the TSource itself as user data, so its address must hold while the sound
    // is open; it lives on the heap behind source_.
    source_->sound.reset(sf_open_virtual(&io, SFM_READ, &info, source_.get()));
    if (!source_->sound) {
        FailReading(fileName, sf_strerror(nullptr));
    }
    if (info.channels < 1 || info.channels > maxChannels) {
        FailReading(fileName,
                    std::to_string(info.channels) + " channels; 1 to " + std::to_string(maxChannels) + " can be read");
    }
    // A header is no promise: work in proportion to the file, and only at rates that sound is recorded at.
    if (info.samplerate <= 0) {
        FailReading(fileName, "no sampling rate");
    }
    if (info.samplerate > kMaxSampleRateHz) {
        FailReading(fileName, "a sampling rate of " + std::to_string(info.samplerate) + " Hz, outside 1 Hz to 768 kHz");
    }
    sampleRateHz_ = info.samplerate;
    channelCount_ = info.channels;
    frameCount_ = static_cast<size_t>(std::max<sf_count_t>(info.frames, 0));
    if (const char* comment = sf_get_string(source_->sound.get(), SF_STR_COMMENT)) {
        comment_ = comment;
    }
}

TSignalReader::~TSignalReader() = default;

// Returns the frames delivered, which is less than asked for near the end and 0 once all are read.
// The buffer needs room for frameCount times the channel count. The frame counter moves only after
// all checks pass.
size_t TSignalReader::Read(double* interleaved, size_t frameCount) {
    const size_t wanted = std::min(frameCount, frameCount_ - framesRead_);
    const sf_count_t read = sf_readf_double(source_->sound.get(), interleaved, static_cast<sf_count_t>(wanted));
    if (read < 0 || static_cast<size_t>(read) != wanted) {
        FailReading(fileName_, "the file ends early");
    }
    for (size_t i = 0; i < wanted * channelCount_; ++i) {
        // The message counts from 1: with 100 frames already read and 2 channels, i = 5 is sample
        // 103 of channel 2.
        if (!std::isfinite(interleaved[i])) {
            // One such sample would turn every result of the file into one.
            FailReading(fileName_, "sample " + std::to_string(framesRead_ + i / channelCount_ + 1) + " of channel " +
                                       std::to_string(i % channelCount_ + 1) + " is not a number");
        }
    }
    framesRead_ += wanted;
    return wanted;
}

TSignal ReadSignal(TSignalReader& reader, size_t maxFrames) {
    TSignal signal;
    signal.sampleRateHz = reader.SampleRateHz();
    const int channelCount = reader.ChannelCount();
    // Starts from the reader's current position, so a second call continues where the first
    // stopped.
    const size_t frameCount = std::min(maxFrames, reader.FrameCount() - reader.FramesRead());
    signal.channels.resize(channelCount);
    constexpr size_t kBlockFrames = 16384;
    std::vector<double> block(kBlockFrames * channelCount);
    // The channels grow by what is read, never by what a header (of a compressed format, say) claims.
    for (size_t at = 0; at < frameCount;) {
        // The request is between 1 and the frames left, and Read delivers it in full or throws, so
        // the loop always advances.
        const size_t read = reader.Read(block.data(), std::min(kBlockFrames, frameCount - at));
        for (int c = 0; c < channelCount; ++c) {
            for (size_t frame = 0; frame < read; ++frame) {
                signal.channels[c].push_back(block[frame * channelCount + c]);
            }
        }
        at += read;
    }
    return signal;
}

TSignal ReadSignalFile(const std::string& fileName, int maxChannels) {
    TSignalReader reader(fileName, maxChannels);
    return ReadSignal(reader);
}

struct TFloatWavWriter::TFile {
    TSndFile sound;
};

TFloatWavWriter::TFloatWavWriter(const std::string& fileName, double sampleRateHz, int channelCount)
    : fileName_(fileName), file_(std::make_unique<TFile>()) {
    // Checked before the file is opened, so a bad count does not truncate an existing file.
    if (channelCount < 1 || channelCount > kMaxImpulseChannels) {
        FailWith(fileName, "cannot write " + std::to_string(channelCount) + " channels");
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sampleRateHz));
    info.channels = channelCount;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_->sound.reset(sf_open(fileName.c_str(), SFM_WRITE, &info));
    if (!file_->sound) {
        FailWith(fileName, sf_strerror(nullptr));
    }
}

TFloatWavWriter::~TFloatWavWriter() = default;

void TFloatWavWriter::Write(const double* interleaved, size_t frameCount) {
    const auto frames = static_cast<sf_count_t>(frameCount);
    if (sf_writef_double(file_->sound.get(), interleaved, frames) != frames ||
        sf_error(file_->sound.get()) != SF_ERR_NO_ERROR) {
        FailWith(fileName_, sf_strerror(file_->sound.get()));
    }
}

void TFloatWavWriter::Close() {
    // release() gives up ownership first, so the destructor does not close the handle again, even
    // when this throws. Afterwards the writer holds no sound and must not be written to.
    if (sf_close(file_->sound.release()) != 0) {
        FailWith(fileName_, "cannot complete the file");
    }
}

// Channels must all hold FrameCount() samples, since they are indexed up to that count.
void WriteFloatWav(const std::string& fileName, const TSignal& signal) {
    const int channelCount = signal.ChannelCount();
    TFloatWavWriter writer(fileName, signal.sampleRateHz, channelCount);
    constexpr size_t kBlockFrames = 16384;
    std::vector<double> block(kBlockFrames * channelCount);
    for (size_t at = 0; at < signal.FrameCount(); at += kBlockFrames) {
        // The last block may be short: 40000 frames go out as 16384, 16384 and 7232.
        const size_t frames = std::min(kBlockFrames, signal.FrameCount() - at);
        for (size_t frame = 0; frame < frames; ++frame) {
            for (int c = 0; c < channelCount; ++c) {
                block[frame * channelCount + c] = signal.channels[c][at + frame];
            }
        }
        writer.Write(block.data(), frames);
    }
    // Without this the destructor would close the file and a failure to complete it would go
    // unnoticed.
    writer.Close();
}

}  // namespace kv::analysis

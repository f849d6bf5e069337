// Small helpers around the C API for tests.
#pragma once

#include "kv/kv.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace kvtest {

// The error record's message, or an empty string when the call succeeded.
inline std::string MessageOf(const TErrorRecord& error) {
    return error.failed ? std::string(error.message, strnlen(error.message, sizeof error.message)) : std::string();
}

// Saves `design` as a design file; returns the engine's message, empty when it succeeded.
inline std::string SaveDesign(const TDesignRecord& design, const std::string& fileName) {
    TErrorRecord error{};
    KV_saveSetup(fileName.c_str(), &design, &error);
    return MessageOf(error);
}

// An impulse rendered into memory: channel after channel.
struct TMemoryImpulse {
    std::vector<float> samples;
    int32_t channelCount = 0;
    int64_t frameCount = 0;
};

inline float* ReserveMemoryImpulse(int32_t channelCount, int64_t frameCount, void* user) {
    auto* impulse = static_cast<TMemoryImpulse*>(user);
    impulse->channelCount = channelCount;
    impulse->frameCount = frameCount;
    impulse->samples.resize(static_cast<size_t>(channelCount) * static_cast<size_t>(frameCount));
    return impulse->samples.data();
}

// Renders `group` of `design` into memory with `settings` (null: the defaults); the engine's message goes to
// `message`, empty when it succeeded.
inline TMemoryImpulse RenderIntoMemory(const TDesignRecord& design, const TProcessSettings* settings,
                                       std::string& message, int32_t group = 0) {
    TMemoryImpulse impulse;
    const TImpulseBuffer buffer{sizeof(TImpulseBuffer), ReserveMemoryImpulse, &impulse};
    TErrorRecord error{};
    KV_renderInto(&design, group, &buffer, settings, nullptr, nullptr, nullptr, &error);
    message = MessageOf(error);
    return impulse;
}

// Fills a record with a pattern that no engine call writes by chance, so a test can tell whether a call touched it.
template <typename Record>
void FillWithPattern(Record& record) {
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 131 + 17);
    }
}

// Limits the size of files this process writes while it lives, so a write fails part way as on a full disk.
class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

  private:
    void (*oldHandler_)(int);
    struct rlimit saved_;
};

}  // namespace kvtest

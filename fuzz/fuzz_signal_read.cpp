// Any file through ReadSignalFile: it is refused with EAnalysisError or read as finite samples in whole frames
// of 1 to 8 channels at 1 Hz to 768 kHz.
#include "acoustics/impulse_signal.h"
#include "fuzz_file.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& fileName = kvfuzz::WriteScratchFile("kv-fuzz-signal-", data, size);
    kv::analysis::TSignal signal;
    try {
        signal = kv::analysis::ReadSignalFile(fileName);
    } catch (const kv::analysis::EAnalysisError&) {
        return 0;
    }
    if (signal.ChannelCount() < 1 || signal.ChannelCount() > kv::analysis::kMaxImpulseChannels ||
        !(signal.sampleRateHz >= 1 && signal.sampleRateHz <= kv::analysis::kMaxSampleRateHz)) {
        std::abort();
    }
    for (const auto& channel : signal.channels) {
        if (channel.size() != signal.FrameCount()) {
            std::abort();
        }
        for (const double sample : channel) {
            if (!std::isfinite(sample)) {
                std::abort();
            }
        }
    }
    return 0;
}

// The loaders read files, so each fuzz input goes through one scratch file per process, removed at exit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvfuzz {

inline std::string& ScratchFileName() {
    static std::string name;
    return name;
}

// Replaces the scratch file's content with `size` bytes at `data` and returns its name.
inline const std::string& WriteScratchFile(const char* prefix, const uint8_t* data, size_t size) {
    std::string& name = ScratchFileName();
    if (name.empty()) {
        name = (std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))).string();
        std::atexit([] { std::remove(ScratchFileName().c_str()); });
    }
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror(name.c_str());
        std::abort();
    }
    return name;
}

// Fills `bytes` with a pattern that no loader writes by chance.
inline void FillWithPattern(void* bytes, size_t size) {
    auto* at = static_cast<uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        at[i] = static_cast<uint8_t>(i * 131 + 17);
    }
}

}  // namespace kvfuzz

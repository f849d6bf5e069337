#include "jobs/replacing_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace kelvara {

std::string WriteReplacing(const std::string& fileName, const TFileWriter& write) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path target = fileName;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        target = fs::weakly_canonical(target, error);  // the file the link names is what gets replaced
        if (error) {
            return error.message();
        }
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return write(target.string());
    }
    const fs::path folder = target.parent_path();
    std::string pattern =
        (folder.empty() ? std::string() : folder.string() + "/") + "." + target.filename().string() + ".kelvara-XXXXXX";
    std::vector<char> scratch(pattern.begin(), pattern.end());
    scratch.push_back('\0');
    const int descriptor = ::mkstemp(scratch.data());
    if (descriptor < 0) {
        return std::strerror(errno);
    }
    ::close(descriptor);
    std::string failure = write(scratch.data());
    if (failure.empty()) {
        if (exists) {
            ::chmod(scratch.data(), existing.st_mode & 07777);
            // Without privileges only a group of the writer's may be given; otherwise the file stays the writer's.
            [[maybe_unused]] const int owned = ::chown(scratch.data(), existing.st_uid, existing.st_gid);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(scratch.data(), 0666 & ~mask);
        }
        if (::rename(scratch.data(), target.c_str()) != 0) {
            failure = std::strerror(errno);
        }
    }
    if (!failure.empty()) {
        ::unlink(scratch.data());
    }
    return failure;
}

TFileWriter TextWriter(std::string text) {
    return [text = std::move(text)](const std::string& path) -> std::string {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            return std::strerror(errno);
        }
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
        const int reason = errno;
        const bool closed = std::fclose(file) == 0;
        return written && closed ? std::string() : std::strerror(written ? errno : reason);
    };
}

}  // namespace kelvara

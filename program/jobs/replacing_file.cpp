/*
 * Writes a file by filling a scratch file beside it and renaming that over the target, so a failed
 * write leaves the old content in place. The writing itself is a callback that takes a path and
 * returns an empty string on success or the reason for failure. Targets that exist but are not
 * regular files are written directly.
 */
#include "jobs/replacing_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace kelvara {
namespace {

namespace fs = std::filesystem;

// The file that writing `fileName` replaces: the one a symbolic link names. `error` tells only of a link that
// cannot be followed; a name where nothing is yet is no error.
fs::path ReplacedFile(const std::string& fileName, std::error_code& error) {
    fs::path target = fileName;
    std::error_code absent;
    // symlink_status looks at the link itself. Without following it, the rename would replace the
    // link and leave the file it names unchanged.
    if (fs::is_symlink(fs::symlink_status(target, absent))) {
        target = fs::weakly_canonical(target, error);
    }
    return target;
}

}  // namespace

bool WritesInPlace(const std::string& fileName) {
    std::error_code error;
    const fs::path target = ReplacedFile(fileName, error);
    struct stat existing {};
    return !error && ::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode);
}

std::string WriteReplacing(const std::string& fileName, const TFileWriter& write) {
    std::error_code error;
    const fs::path target = ReplacedFile(fileName, error);
    if (error) {
        return error.message();
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Renaming over a device or a pipe would put a regular file in its place.
    if (exists && !S_ISREG(existing.st_mode)) {
        return write(target.string());
    }
    const fs::path folder = target.parent_path();
    // The same folder keeps both names on one file system, which rename requires.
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
        // mkstemp makes the file readable and writable by its owner alone, so the permissions have
        // to be set before the rename.
        if (exists) {
            ::chmod(scratch.data(), existing.st_mode & 07777);
            // Without privileges only a group of the writer's may be given; otherwise the file stays the writer's.
            [[maybe_unused]] const int owned = ::chown(scratch.data(), existing.st_uid, existing.st_gid);
        } else {
            // The mask can only be read by setting it, so it is put back at once; 022 gives a new
            // file the mode 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(scratch.data(), 0666 & ~mask);
        }
        if (::rename(scratch.data(), target.c_str()) != 0) {
            failure = std::strerror(errno);
        }
    }
    // Covers a failed write and a failed rename alike.
    if (!failure.empty()) {
        ::unlink(scratch.data());
    }
    return failure;
}

std::string WriteTextOutput(const std::string& fileName, const std::string& text) {
    if (fileName == "-") {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0
                   ? std::string()
                   : std::string(std::strerror(errno));
    }
    return WriteReplacing(fileName, TextWriter(text));
}

TFileWriter TextWriter(std::string text) {
    // The writer owns its text and may be called after TextWriter's caller has let go of it.
    return [text = std::move(text)](const std::string& path) -> std::string {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            return std::strerror(errno);
        }
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
        // Saved before fclose, which may change errno. A failed write reports this value, a
        // failure of the close alone the later one.
        const int reason = errno;
        const bool closed = std::fclose(file) == 0;
        return written && closed ? std::string() : std::strerror(written ? errno : reason);
    };
}

}  // namespace kelvara

/*
 * Reads the whole input into memory first, then picks a loader from its content: JSON text goes to
 * ImportDesignJson, bytes with the binary signature to KV_loadSetup. A pipe is used up by that
 * first read, so the bytes in memory are then its only copy, and LoadBinaryFromBytes puts them in
 * a scratch file to give the engine a path. A regular file goes to the engine under its own name.
 * LoadAnyDesign reports failures as message text, an empty string meaning success.
 */
#include "design/design_input.h"

#include "design/design_json.h"

#include "kv/kv.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace kelvara {
namespace {

std::string DisplayName(const std::string& file) { return file == "-" ? "standard input" : file; }

// The engine reads designs from files only: standard input's bytes go through a private scratch file.
std::string LoadBinaryFromBytes(const std::string& bytes, TDesignRecord& design) {
    std::string scratch = (std::filesystem::temp_directory_path() / "kelvara-design-XXXXXX").string();
    // mkstemp replaces the X's in place, so scratch must be writable and afterwards holds the real
    // file name.
    const int descriptor = mkstemp(scratch.data());
    if (descriptor < 0) {
        return std::string("cannot make a scratch file for standard input: ") + std::strerror(errno);
    }
    // Declared after scratch, so it is destroyed first, while the name it points to still exists.
    // It removes the file on each return below.
    const std::unique_ptr<const char, void (*)(const char*)> removed(scratch.c_str(),
                                                                     [](const char* name) { std::remove(name); });
    const bool written = write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(descriptor);
    if (!written) {
        return std::string("cannot make a scratch file for standard input: ") + std::strerror(errno);
    }
    TErrorRecord error{};
    KV_loadSetup(scratch.c_str(), &design, &error);
    return error.failed ? std::string(error.message, strnlen(error.message, sizeof error.message)) : std::string();
}

}  // namespace

bool ReadDesignInput(const std::string& file, std::string& bytes) {
    std::ifstream opened;
    if (file != "-") {
        opened.open(file, std::ios::binary);
        if (!opened) {
            return false;
        }
    }
    std::istream& in = file == "-" ? std::cin : opened;
    bytes.clear();
    char block[65536];
    // A short last block puts the stream in a failed state but still counts above 0, so its bytes
    // are kept; the next read counts 0 and ends the loop.
    while (bytes.size() <= kMaxDesignInputBytes && in.read(block, sizeof block).gcount() > 0) {
        bytes.append(block, static_cast<size_t>(in.gcount()));
    }
    return !in.bad();
}

bool LooksLikeJson(const std::string& bytes) {
    // For a mark followed by a newline and "{", the search starts at 3 and finds the brace at 4.
    // Empty or all-blank input gives npos and is not JSON.
    size_t start = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    start = bytes.find_first_not_of(" \t\r\n", start);
    return start != std::string::npos && bytes[start] == '{';
}

std::string LoadAnyDesign(const std::string& file, TDesignRecord& design) {
    std::string bytes;
    if (!ReadDesignInput(file, bytes)) {
        return "cannot read " + DisplayName(file) + ": " + std::strerror(errno);
    }
    if (bytes.size() > kMaxDesignInputBytes) {
        return DisplayName(file) + " is larger than " + std::to_string(kMaxDesignInputBytes >> 20) +
               " MB: not a design";
    }
    if (LooksLikeJson(bytes)) {
        std::string text;
        for (const TProblem& problem : ImportDesignJson(bytes, design)) {
            text += text.empty() ? "" : "\n";
            text += DisplayName(file) + ": " + ProblemText(problem);
        }
        return text;
    }
    if (bytes.rfind("KVD", 0) != 0) {  // every version of the design file starts so
        return DisplayName(file) + " is not a Kelvara design: neither a design file nor its JSON form";
    }
    // The engine fills a separate record, so a load that fails halfway leaves the caller's design
    // alone.
    auto loaded = std::make_unique<TDesignRecord>();
    std::string message;
    if (file == "-" || !std::filesystem::is_regular_file(file)) {  // a pipe cannot be read twice
        message = LoadBinaryFromBytes(bytes, *loaded);
    } else {
        TErrorRecord error{};
        KV_loadSetup(file.c_str(), loaded.get(), &error);
        message = error.failed ? std::string(error.message, strnlen(error.message, sizeof error.message)) : "";
    }
    if (!message.empty()) {
        // The engine's words do not always say which file they are about.
        return message.find(file) == std::string::npos ? DisplayName(file) + ": " + message : message;
    }
    design = *loaded;
    return {};
}

}  // namespace kelvara

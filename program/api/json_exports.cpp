// The exports of libkv_json: the design's JSON form behind the C interface of kv.h. Each one checks its pointers,
// calls the design text library and reports through the caller's error record; nothing is thrown across.
#include "api/guard.h"
#include "core/error.h"
#include "design/design_input.h"
#include "design/design_json.h"
#include "jobs/replacing_file.h"

#include "kv/kv.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

void Require(const void* pointer, const char* what) {
    if (pointer == nullptr) {
        kv::Fail("No %s given (null pointer)", what);
    }
}

// Fails with the first problem, and how many more there are, when `problems` holds any.
void FailOnProblems(const kelvara::TProblems& problems) {
    if (problems.empty()) {
        return;
    }
    const std::string first = kelvara::ProblemText(problems.front());
    if (problems.size() == 1) {
        kv::Fail("%s", first.c_str());
    }
    kv::Fail("%s (and %zu more)", first.c_str(), problems.size() - 1);
}

// Imports `text` into a scratch record first, so that `design` changes only when the whole document is sound.
void ImportInto(std::string_view text, TDesignRecord& design) {
    auto imported = std::make_unique<TDesignRecord>();
    FailOnProblems(kelvara::ImportDesignJson(text, *imported));
    design = *imported;
}

std::string ExportOf(const TDesignRecord& design) {
    kelvara::TProblems problems;
    std::string text = kelvara::ExportImportableDesignJson(design, problems);
    FailOnProblems(problems);
    return text;
}

}  // namespace

extern "C" {

KV_EXPORT void KV_loadDesignJson(const char* file, TDesignRecord* design, TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(file, "design file name");
        Require(design, "design record");
        std::string text;
        if (!kelvara::ReadDesignInput(file, text)) {
            kv::Fail("Cannot read %s: %s", file, std::strerror(errno));
        }
        if (text.size() > kelvara::kMaxDesignInputBytes) {
            kv::Fail("%s is larger than %zu MB: not a design", file, kelvara::kMaxDesignInputBytes >> 20);
        }
        ImportInto(text, *design);
    });
}

KV_EXPORT void KV_saveDesignJson(const char* file, const TDesignRecord* design, TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(file, "design file name");
        Require(design, "design record");
        const std::string failure = kelvara::WriteReplacing(file, kelvara::TextWriter(ExportOf(*design)));
        if (!failure.empty()) {
            kv::Fail("Cannot write %s: %s", file, failure.c_str());
        }
    });
}

KV_EXPORT void KV_designFromJson(const char* text, int64_t byteCount, TDesignRecord* design, TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(text, "JSON text");
        Require(design, "design record");
        if (byteCount < 0) {
            kv::Fail("Invalid byte count %lld", static_cast<long long>(byteCount));
        }
        ImportInto(std::string_view(text, static_cast<size_t>(byteCount)), *design);
    });
}

KV_EXPORT void KV_designToJson(const TDesignRecord* design, char* text, int64_t capacity, int64_t* byteCount,
                               TErrorRecord* error) {
    kv::Guarded(error, [&] {
        Require(design, "design record");
        Require(byteCount, "byte count");
        if (capacity < 0 || (capacity > 0 && text == nullptr)) {
            kv::Fail("Invalid text buffer of capacity %lld", static_cast<long long>(capacity));
        }
        const std::string document = ExportOf(*design);
        *byteCount = static_cast<int64_t>(document.size());
        if (document.size() <= static_cast<uint64_t>(capacity)) {
            std::memcpy(text, document.data(), document.size());
        }
    });
}

}  // extern "C"

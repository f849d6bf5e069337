// Any text through ImportDesignJson: a refused document leaves the record exactly as it was, and an accepted
// one exports to a document that imports to the same bytes.
#include "design/design_json.h"
#include "fuzz_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TDesignRecord before = [] {
        TDesignRecord record;
        kvfuzz::FillWithPattern(&record, sizeof record);
        return record;
    }();
    static TDesignRecord design;
    static TDesignRecord again;
    std::memcpy(&design, &before, sizeof design);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!kelvara::ImportDesignJson(text, design).empty()) {
        if (std::memcmp(&design, &before, sizeof design) != 0) {
            std::abort();
        }
        return 0;
    }
    std::memcpy(&again, &before, sizeof again);
    if (!kelvara::ImportDesignJson(kelvara::ExportDesignJson(design), again).empty() ||
        std::memcmp(&design, &again, sizeof design) != 0) {
        std::abort();
    }
    return 0;
}

// The design's JSON form through the C interface of libkv_json.
#include "support/engine_calls.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include "kv/kv.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The document of `design`, through the length query and then the text.
std::string JsonOf(const TDesignRecord& design, std::string& message) {
    int64_t byteCount = -1;
    TErrorRecord error{};
    KV_designToJson(&design, nullptr, 0, &byteCount, &error);
    message = kvtest::MessageOf(error);
    std::string text(static_cast<size_t>(std::max<int64_t>(byteCount, 0)), '\0');
    KV_designToJson(&design, text.data(), byteCount, &byteCount, &error);
    return text;
}

TEST(JsonApi, TextAndFilesReadBackTheDesignTheyWrite) {
    kvtest::TempDir dir;
    const TDesignRecord design = kvtest::SampleDesign();
    std::string message;
    const std::string text = JsonOf(design, message);
    ASSERT_EQ(message, "");
    EXPECT_EQ(text.rfind("{\n  \"format\": \"kelvara-design\"", 0), 0u);
    auto fromText = std::make_unique<TDesignRecord>();
    TErrorRecord error{};
    KV_designFromJson(text.data(), static_cast<int64_t>(text.size()), fromText.get(), &error);
    ASSERT_EQ(kvtest::MessageOf(error), "");
    EXPECT_EQ(JsonOf(*fromText, message), text);
    const std::string file = dir.File("design.json");
    KV_saveDesignJson(file.c_str(), &design, &error);
    ASSERT_EQ(kvtest::MessageOf(error), "");
    const std::vector<uint8_t> saved = kvtest::ReadAll(file);
    EXPECT_EQ(std::string(saved.begin(), saved.end()), text);
    auto fromFile = std::make_unique<TDesignRecord>();
    KV_loadDesignJson(file.c_str(), fromFile.get(), &error);
    ASSERT_EQ(kvtest::MessageOf(error), "");
    EXPECT_EQ(std::memcmp(fromFile.get(), fromText.get(), sizeof(TDesignRecord)), 0);
}

TEST(JsonApi, AShortBufferGetsTheLengthAndIsLeftAlone) {
    const TDesignRecord design = kvtest::SampleDesign();
    std::string message;
    const std::string text = JsonOf(design, message);
    std::string buffer(16, '#');
    int64_t byteCount = 0;
    TErrorRecord error{};
    KV_designToJson(&design, buffer.data(), static_cast<int64_t>(buffer.size()), &byteCount, &error);
    EXPECT_EQ(kvtest::MessageOf(error), "");
    EXPECT_EQ(byteCount, static_cast<int64_t>(text.size()));
    EXPECT_EQ(buffer, std::string(16, '#'));
}

TEST(JsonApi, FailuresNameTheirCauseAndLeaveTheRecord) {
    kvtest::TempDir dir;
    const TDesignRecord sample = kvtest::SampleDesign();
    std::string message;
    std::string text = JsonOf(sample, message);
    const std::string field = "\"maxTime\": ";
    text.replace(text.find(field) + field.size(), text.find(',', text.find(field)) - text.find(field) - field.size(),
                 "30.0");
    TDesignRecord unsaveable = sample;
    unsaveable.windowSize = 55;  // rendered by the engine, not offered by the editor: the form refuses it
    const std::string missing = dir.File("missing.json");
    struct Case {
        const char* name;
        std::function<void(TDesignRecord*, TErrorRecord*)> call;
        std::string message;  // how the engine's message starts
    };
    const Case cases[] = {
        {"a value out of range",
         [&](TDesignRecord* d, TErrorRecord* e) {
             KV_designFromJson(text.data(), static_cast<int64_t>(text.size()), d, e);
         },
         "maxTime: 30 is outside 0.01..25 (seconds)"},
        {"a file that is not there",
         [&](TDesignRecord* d, TErrorRecord* e) { KV_loadDesignJson(missing.c_str(), d, e); },
         "Cannot read " + missing + ": No such file or directory"},
        {"a negative length", [&](TDesignRecord* d, TErrorRecord* e) { KV_designFromJson("{}", -1, d, e); },
         "Invalid byte count -1"},
        {"a null text", [&](TDesignRecord* d, TErrorRecord* e) { KV_designFromJson(nullptr, 0, d, e); },
         "No JSON text given (null pointer)"},
        {"a null record", [&](TDesignRecord*, TErrorRecord* e) { KV_loadDesignJson(missing.c_str(), nullptr, e); },
         "No design record given (null pointer)"},
        {"a design the form cannot hold",
         [&](TDesignRecord*, TErrorRecord* e) { KV_saveDesignJson(missing.c_str(), &unsaveable, e); },
         "windowSize: 55 is not one of 10, 20, 30, 60, 80, 100, 120, 150, 180, 200, 250, 300, 400, 500, 600"},
    };
    for (const Case& c : cases) {
        TDesignRecord design = sample;
        TErrorRecord error{};
        c.call(&design, &error);
        EXPECT_EQ(kvtest::MessageOf(error).substr(0, c.message.size()), c.message) << c.name;
        EXPECT_EQ(std::memcmp(&design, &sample, sizeof design), 0) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kv/kv.h"

namespace {

TEST(CApi, ReportsInterfaceVersion400) { EXPECT_EQ(KV_getVersion(), 400); }

TEST(CApi, ShortMessageIsZeroFilled) {
    TErrorRecord error;
    std::memset(&error, 0x77, sizeof error);
    TDesignRecord design{};
    KV_loadSetup("m", &design, &error);  // "Resource "m" not found": 22 characters
    EXPECT_EQ(error.failed, 1);
    const std::string expected = "Resource \"m\" not found";
    EXPECT_EQ(std::string(error.message, expected.size()), expected);
    for (size_t i = expected.size(); i < sizeof error.message; ++i) {
        EXPECT_EQ(error.message[i], 0) << i;
    }
}

TEST(CApi, LongMessageKeepsItsFirst128CharactersWithoutTerminator) {
    TErrorRecord error{};
    const std::string name(200, 'n');
    TDesignRecord design{};
    KV_loadSetup(name.c_str(), &design, &error);
    EXPECT_EQ(error.failed, 1);
    const std::string full = "Resource \"" + name + "\" not found";
    EXPECT_EQ(std::string(error.message, sizeof error.message), full.substr(0, 128));
}

TEST(CApi, SuccessClearsFailedAndLeavesTheMessage) {
    TErrorRecord error;
    error.failed = 1;
    std::memset(error.message, 'q', sizeof error.message);
    TMaterialSlot slot{};
    slot.used = 1;
    const std::string file = testing::TempDir() + "/c_api_test.kvm";
    KV_saveMaterial(file.c_str(), &slot, &error);
    EXPECT_EQ(error.failed, 0);
    EXPECT_EQ(std::string(error.message, sizeof error.message), std::string(128, 'q'));
    std::remove(file.c_str());
}

}  // namespace

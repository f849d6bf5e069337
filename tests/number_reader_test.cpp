#include "design/number_reader.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(NumberReader, AcceptsOnlyTheStrictGrammar) {
    struct Case {
        const char* text;
        bool valid;
        long double value;
    };
    const Case cases[] = {
        {"0", true, 0.0L},     {"  2", true, 2.0L}, {"-0", true, -0.0L},    {"+1.5", true, 1.5L},
        {".5", true, 0.5L},    {"5.", true, 5.0L},  {"1e3", true, 1000.0L}, {"1.5E-2", true, 0.015L},
        {"2e+1", true, 20.0L}, {"", false, 0},      {"-", false, 0},        {"+", false, 0},
        {".", false, 0},       {"1,5", false, 0},   {"2 ", false, 0},       {"1e", false, 0},
        {"1e+", false, 0},     {"e5", false, 0},    {"0x10", false, 0},     {"inf", false, 0},
        {"nan", false, 0},     {"\t1", false, 0},   {"1..2", false, 0},     {"--1", false, 0},
        {"1e99999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<long double> value = kelvara::ReadNumber(c.text);
        ASSERT_EQ(value.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*value, c.value);
        }
    }
    EXPECT_TRUE(std::signbit(*kelvara::ReadNumber("-0")));
}

TEST(NumberReader, WholeNumbersHaveNoFractionOrExponent) {
    EXPECT_EQ(kelvara::ReadWholeNumber(" -12"), -12);
    EXPECT_EQ(kelvara::ReadWholeNumber("900000001"), 900000001);
    EXPECT_FALSE(kelvara::ReadWholeNumber("1.0"));
    EXPECT_FALSE(kelvara::ReadWholeNumber("1e3"));
    EXPECT_FALSE(kelvara::ReadWholeNumber("12 "));
    EXPECT_FALSE(kelvara::ReadWholeNumber(""));
}

}  // namespace

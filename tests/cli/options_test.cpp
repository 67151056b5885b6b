// Strict 32-bit integers from the command line: the settings, --threads,
// --frames and --size all go through parse_int32.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/options.h"

namespace sorv_cli {
namespace {

TEST(ParseInt32, AcceptsEveryValueUpToTheLimits) {
    const struct {
        const char* text;
        int32_t value;
    } good[] = {
        {"0", 0},           {"-0", 0},          {"+0", 0},          {"7", 7},
        {"+7", 7},          {"-7", -7},         {"0042", 42},       {"2147483647", INT32_MAX},
        {"+2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"-2147483647", -INT32_MAX},
        {"000000000000000000002147483647", INT32_MAX},
    };
    for (const auto& g : good) {
        int32_t v = 12345;
        EXPECT_TRUE(parse_int32(g.text, &v)) << g.text;
        EXPECT_EQ(v, g.value) << g.text;
    }
}

TEST(ParseInt32, RefusesAnythingElseAndLeavesTheValue) {
    const char* bad[] = {
        "2147483648", "+2147483648", "-2147483649", "4294967296", "-4294967296",
        "99999999999999999999999999",  // would wrap a 64-bit accumulator
        "", "+", "-", "+-1", "--1", "1-", " 1", "1 ", "1.0", "1e3", "0x10", "12a", "a12", "٣",
    };
    for (const char* text : bad) {
        int32_t v = 12345;
        EXPECT_FALSE(parse_int32(text, &v)) << "'" << text << "'";
        EXPECT_EQ(v, 12345) << "'" << text << "'";
    }
    int32_t v = 12345;
    EXPECT_FALSE(parse_int32(std::string("1\0002", 3), &v)) << "an embedded NUL";
}

}  // namespace
}  // namespace sorv_cli

// SPDX-License-Identifier: Apache-2.0
// The random source behind the local page's token, on every system.
#include <gtest/gtest.h>

#include <set>

#include "util/Random.h"

namespace korvel::test {

TEST(Random_Source, Gives_Hex_That_Does_Not_Repeat)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string token = Random_Hex(16);
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        EXPECT_TRUE(seen.insert(token).second) << token;
    }
    // More than one block of the system call at once.
    unsigned char large[1 << 17] = {};
    ASSERT_TRUE(Random_Bytes(large, sizeof large));
    std::set<unsigned char> values(large, large + sizeof large);
    EXPECT_EQ(values.size(), 256u);
}

} // namespace korvel::test

// SPDX-License-Identifier: Apache-2.0
// Text handed to a temporary file comes back whole and in order, also when
// it is handed over in many parts and read back more than once.
#include "util/Spilled_Text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace korvel {
namespace {

TEST(Spilled_Text, Parts_Come_Back_In_Order)
{
    Spilled_Text spilled;
    EXPECT_TRUE(spilled.Empty());
    EXPECT_EQ(spilled.Text(), "");
    std::string expected;
    // Parts of every size up to more than one block of the reading back.
    for (const size_t size : {size_t(1), size_t(0), size_t(100), size_t(1) << 16, (size_t(1) << 16) + 3, size_t(7)}) {
        std::string part(size, char('a' + expected.size() % 26));
        if (!part.empty()) part.back() = '\n';
        expected += part;
        if (!spilled.Take(part)) GTEST_SKIP() << "no temporary file can be made here";
        EXPECT_EQ(part, "");
    }
    EXPECT_FALSE(spilled.Empty());
    std::ostringstream out;
    EXPECT_TRUE(spilled.Write_To(out));
    EXPECT_EQ(out.str(), expected);
    // Reading back leaves it as it was, and more can follow.
    std::string more = "last\n";
    ASSERT_TRUE(spilled.Take(more));
    EXPECT_EQ(spilled.Text(), expected + "last\n");
}

} // namespace
} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// MD5 against the RFC 1321 test suite and against md5sum on a buffer fed in
// uneven pieces.

#include "util/Md5.h"

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

std::string Md5_Hex(const std::string& bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    return Md5::Hex(md5.Final());
}

TEST(Md5, Rfc_1321_Suite)
{
    struct Case {
        const char* Input;
        const char* Digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5_Hex(c.Input), c.Digest) << c.Input;
}

TEST(Md5, Padding_Boundaries)
{
    // Lengths around the 56-byte padding limit and the block size; md5sum is
    // the reference for each.
    test::Temp_Dir dir;
    for (const size_t n : {55, 56, 57, 63, 64, 65, 119, 120, 128}) {
        const std::string bytes(n, char('a' + n % 26));
        test::Write_All(dir.File("p"), bytes);
        const std::string expected = test::Run("md5sum < " + test::Shell_Quote(dir.File("p"))).substr(0, 32);
        EXPECT_EQ(Md5_Hex(bytes), expected) << n;
    }
}

TEST(Md5, Uneven_Pieces_Match_Md5sum)
{
    // A few megabytes from a fixed linear congruential generator.
    std::string bytes(5 * 1024 * 1024 + 17, '\0');
    uint32_t seed = 12345;
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    test::Temp_Dir dir;
    test::Write_All(dir.File("data"), bytes);
    int status = -1;
    const std::string out = test::Run("md5sum < " + test::Shell_Quote(dir.File("data")), &status);
    ASSERT_EQ(status, 0);
    const std::string expected = out.substr(0, 32);

    const size_t pieces[] = {1, 63, 64, 65, 0, 3, 4096, 127, 100000, 7, 1 << 20};
    Md5 md5;
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
        const size_t n = std::min(pieces[i % (sizeof pieces / sizeof *pieces)], bytes.size() - at);
        md5.Update(bytes.data() + at, n);
        at += n;
    }
    EXPECT_EQ(Md5::Hex(md5.Final()), expected);
    EXPECT_EQ(Md5_Hex(bytes), expected); // and in one piece
}

} // namespace
} // namespace korvel

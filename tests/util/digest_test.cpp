// SPDX-License-Identifier: Apache-2.0
// The digests against md5sum, sha1sum, sha256sum and sha512sum on buffers
// around the padding limits and fed in uneven pieces, and the digest of a
// whole file taken from reads that jump back and forth.

#include "util/Digest.h"
#include "util/Digest_Tap.h"
#include "util/Memory_Source.h"

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel {
namespace {

const Hash_Algorithm All[] = {Hash_Algorithm::Md5, Hash_Algorithm::Sha1, Hash_Algorithm::Sha256,
                              Hash_Algorithm::Sha512};

// The digest the coreutils tool of that algorithm gives for the file.
std::string Oracle(Hash_Algorithm algorithm, const std::string& path)
{
    int status = -1;
    const std::string out = test::Run(std::string(Names_Of(algorithm).Lower) + "sum < " + test::Shell_Quote(path), &status);
    EXPECT_EQ(status, 0);
    return out.substr(0, 2 * Names_Of(algorithm).Size);
}

std::string Pseudo_Random(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t seed = 12345;
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    return bytes;
}

TEST(Digest, Padding_Boundaries_Match_The_Coreutils_Tools)
{
    // Around the 56-byte limit of the 64-byte blocks and the 112-byte one of
    // SHA-512's 128-byte blocks.
    test::Temp_Dir dir;
    for (const size_t n : {55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129}) {
        const std::string bytes(n, char('a' + n % 26));
        test::Write_All(dir.File("p"), bytes);
        for (const Hash_Algorithm algorithm : All)
            EXPECT_EQ(Digest::Hex(Digest_Of(algorithm, bytes.data(), n)), Oracle(algorithm, dir.File("p")))
                << Names_Of(algorithm).Lower << " of " << n << " bytes";
    }
}

TEST(Digest, Uneven_Pieces_Match_The_Coreutils_Tools)
{
    const std::string bytes = Pseudo_Random(5 * 1024 * 1024 + 17);
    test::Temp_Dir dir;
    test::Write_All(dir.File("data"), bytes);
    const size_t pieces[] = {1, 63, 64, 65, 0, 3, 4096, 127, 100000, 7, 1 << 20};
    for (const Hash_Algorithm algorithm : All) {
        SCOPED_TRACE(Names_Of(algorithm).Lower);
        Digest digest(algorithm);
        size_t at = 0;
        for (size_t i = 0; at < bytes.size(); ++i) {
            const size_t n = std::min(pieces[i % (sizeof pieces / sizeof *pieces)], bytes.size() - at);
            digest.Update(bytes.data() + at, n);
            at += n;
        }
        const std::string expected = Oracle(algorithm, dir.File("data"));
        EXPECT_EQ(Digest::Hex(digest.Final()), expected);
        EXPECT_EQ(Digest::Hex(Digest_Of(algorithm, bytes.data(), bytes.size())), expected); // and in one piece
    }
}

TEST(Digest_Tap, Whole_File_Whatever_The_Order_Of_The_Reads)
{
    const std::string bytes = Pseudo_Random(3 * 1024 * 1024 + 5);
    test::Temp_Dir dir;
    test::Write_All(dir.File("data"), bytes);
    const std::string expected = Oracle(Hash_Algorithm::Sha256, dir.File("data"));
    // (position, count) reads: in order, a jump ahead over unread bytes, a
    // jump back over bytes hashed already, a read past the end; what is left
    // is read by Finish.
    struct Step {
        uint64_t At;
        size_t Count;
    };
    const std::vector<std::vector<Step>> walks = {
        {},
        {{0, 12}, {12, 100}},
        {{0, 12}, {2000000, 4096}, {100, 50}, {1999990, 20000}},
        {{0, 1 << 20}, {(1 << 20) - 10, 1 << 21}, {uint64_t(bytes.size()) - 3, 100}},
        {{0, bytes.size()}},
    };
    for (size_t w = 0; w < walks.size(); ++w) {
        SCOPED_TRACE(w);
        Memory_Source memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        Digest_Tap tap(memory, Hash_Algorithm::Sha256);
        for (const Step& step : walks[w]) {
            std::string buffer(step.Count, '\0');
            ASSERT_TRUE(tap.Seek(step.At));
            const size_t got = tap.Read(&buffer[0], step.Count);
            const size_t expected_count = size_t(std::min<uint64_t>(step.Count, bytes.size() - step.At));
            ASSERT_EQ(got, expected_count);
            EXPECT_EQ(buffer.substr(0, got), bytes.substr(size_t(step.At), got)) << "the reads see the file itself";
        }
        EXPECT_EQ(Digest::Hex(tap.Finish()), expected);
    }
}

} // namespace
} // namespace korvel

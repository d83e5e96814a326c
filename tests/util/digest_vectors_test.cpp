// SPDX-License-Identifier: Apache-2.0
// The digests against the published test vectors (RFC 1321 for MD5, FIPS
// 180 for the SHA family), in one piece and fed byte by byte, and a digest
// object used again after Final. Built for Windows too, where CNG computes
// them.

#include "util/Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

// Checks the digest code against fixed hex strings by two routes: Hex_Of hashes a whole message in
// one call through Digest_Of, while the table test also feeds a Digest object one byte at a time,
// and both must give the table's text. The reuse test has no fixed strings of its own: it compares
// a repeatedly finished Digest with Digest_Of, so its worth rests on the table test passing. The
// last test covers the lookup between algorithm names and enum values.
std::string Hex_Of(Hash_Algorithm algorithm, const std::string& bytes)
{
    return Digest::Hex(Digest_Of(algorithm, bytes.data(), bytes.size()));
}

struct Vector {
    Hash_Algorithm Algorithm;
    // Read up to its terminating zero, so a vector in this table cannot hold a zero byte.
    const char* Input;
    // Lower-case digits, compared as text with the output of Digest::Hex.
    const char* Hex;
};

// Has to stand above Vectors, which keeps its c_str() pointers: objects in one source file are
// initialised in order, and a later definition would hand out a pointer from an unbuilt string. It
// is 56 bytes long (14 groups of 4), so in a 64-byte block the padding byte and the 8-byte length
// no longer fit and a second block is needed.
const std::string Letters = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

const Vector Vectors[] = {
    {Hash_Algorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {Hash_Algorithm::Md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {Hash_Algorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {Hash_Algorithm::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {Hash_Algorithm::Md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {Hash_Algorithm::Md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {Hash_Algorithm::Md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {Hash_Algorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {Hash_Algorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {Hash_Algorithm::Sha1, Letters.c_str(), "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {Hash_Algorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {Hash_Algorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {Hash_Algorithm::Sha256, Letters.c_str(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {Hash_Algorithm::Sha512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a8"
     "1a538327af927da3e"},
    {Hash_Algorithm::Sha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
     "e2a9ac94fa54ca49f"},
};

TEST(Digest, Published_Vectors_Whole_And_Byte_By_Byte)
{
    for (const Vector& v : Vectors) {
        SCOPED_TRACE(std::string(Names_Of(v.Algorithm).Lower) + " of \"" + v.Input + "\"");
        EXPECT_EQ(Hex_Of(v.Algorithm, v.Input), v.Hex);
        Digest pieces(v.Algorithm);
        // The empty vectors make no Update call at all, so Final on an untouched object must give
        // the digest of the empty message.
        for (const char* c = v.Input; *c; ++c) pieces.Update(c, 1);
        const std::string bytes = pieces.Final();
        // Final returns raw bytes, not hex: 20 bytes for SHA-1, whose table entry has 40 digits.
        EXPECT_EQ(bytes.size(), Names_Of(v.Algorithm).Size);
        EXPECT_EQ(Digest::Hex(bytes), v.Hex);
    }
}

TEST(Digest, Starts_Again_After_Final)
{
    // A per-chunk digest is one object finished once per chunk: nothing of
    // one message may reach the next.
    for (const Hash_Algorithm algorithm :
         {Hash_Algorithm::Md5, Hash_Algorithm::Sha1, Hash_Algorithm::Sha256, Hash_Algorithm::Sha512}) {
        Digest digest(algorithm);
        digest.Update("message digest", 14);
        EXPECT_EQ(digest.Final(), Digest_Of(algorithm, "message digest", 14));
        digest.Update("abc", 3);
        EXPECT_EQ(digest.Final(), Digest_Of(algorithm, "abc", 3));
        // No Update came before this Final, so the result must be that of the empty message; state
        // left over from "abc" would show here.
        EXPECT_EQ(digest.Final(), Digest_Of(algorithm, "", 0));
    }
}

TEST(Digest, Names)
{
    // Starts at a value other than the expected one, so the check below proves that the lookup
    // wrote it.
    Hash_Algorithm algorithm = Hash_Algorithm::Md5;
    EXPECT_TRUE(Hash_Named("sha512", algorithm));
    EXPECT_EQ(algorithm, Hash_Algorithm::Sha512);
    for (const char* wrong : {"SHA256", "sha-256", "crc32", ""}) EXPECT_FALSE(Hash_Named(wrong, algorithm)) << wrong;
    // A failed lookup leaves the output argument alone: it still holds the value from the
    // successful call, after four refused names.
    EXPECT_EQ(algorithm, Hash_Algorithm::Sha512);
    EXPECT_EQ(Hash_Name_List(), "md5, sha1, sha256, sha512");
    EXPECT_STREQ(Names_Of(Hash_Algorithm::Sha256).Upper, "SHA256");
}

} // namespace
} // namespace korvel

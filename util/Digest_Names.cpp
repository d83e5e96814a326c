// SPDX-License-Identifier: Apache-2.0
// The algorithms' names, and what is common to every build's digests.
#include "util/Digest.h"

namespace korvel {

namespace {

// One table ties each algorithm to its spellings and digest size; the lookups by value and by name
// and the printed list all walk it, in row order. A new algorithm needs a row here.
constexpr Hash_Names Hash_Table[] = {
    {Hash_Algorithm::Md5, "md5", "MD5", 16},
    {Hash_Algorithm::Sha1, "sha1", "SHA1", 20},
    {Hash_Algorithm::Sha256, "sha256", "SHA256", 32},
    {Hash_Algorithm::Sha512, "sha512", "SHA512", 64},
};

} // namespace

const Hash_Names& Names_Of(Hash_Algorithm algorithm)
{
    for (const Hash_Names& names : Hash_Table)
        if (names.Algorithm == algorithm) return names;
    // Reached only by a value that has no row, which then passes for MD5.
    return Hash_Table[0];
}

bool Hash_Named(const std::string& lower, Hash_Algorithm& algorithm)
{
    // The match is exact, case included: "SHA256" finds nothing, and `algorithm` then keeps its
    // old value.
    for (const Hash_Names& names : Hash_Table)
        if (lower == names.Lower) {
            algorithm = names.Algorithm;
            return true;
        }
    return false;
}

std::string Hash_Name_List()
{
    std::string list;
    for (const Hash_Names& names : Hash_Table) list += (list.empty() ? "" : ", ") + std::string(names.Lower);
    return list;
}

std::string Digest::Hex(const std::string& bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Plain char may be signed, and a negative one would index outside Digits; as unsigned,
        // 0xAF gives 10 and 15, hence "af".
        const auto byte = static_cast<unsigned char>(c);
        hex += Digits[byte >> 4];
        hex += Digits[byte & 15];
    }
    return hex;
}

std::string Digest_Of(Hash_Algorithm algorithm, const void* data, size_t size)
{
    Digest digest(algorithm);
    digest.Update(data, size);
    return digest.Final();
}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// Message digests of the system's cryptographic library (libcrypto on POSIX
// systems, CNG on Windows), fed incrementally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korvel {

enum class Hash_Algorithm {
    Md5,
    Sha1,
    Sha256,
    Sha512
};

// How an algorithm is named: "sha256" in options, file formats and JSON
// field names, "SHA256" in report columns and messages, as sha256sum and
// ffmpeg name it.
struct Hash_Names {
    Hash_Algorithm Algorithm;
    const char* Lower;
    const char* Upper;
    size_t Size; // bytes of a digest
};
const Hash_Names& Names_Of(Hash_Algorithm algorithm);
// The algorithm of a lower-case name; false for none.
bool Hash_Named(const std::string& lower, Hash_Algorithm& algorithm);
// "md5, sha1, sha256, sha512": the names Hash_Named takes.
std::string Hash_Name_List();

class Digest {
public:
    // std::bad_alloc when the library cannot make a context.
    explicit Digest(Hash_Algorithm algorithm);
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    ~Digest();

    Hash_Algorithm Algorithm() const { return Kind; }
    void Update(const void* data, size_t size);
    // The digest's bytes; the object starts again, empty, for the next
    // message.
    std::string Final();

    // Lower-case hexadecimal digits of any bytes.
    static std::string Hex(const std::string& bytes);

private:
    // Ready for a new message.
    void Start();

    struct Context;
    Hash_Algorithm Kind;
    std::unique_ptr<Context> State;
};

// The digest of bytes in memory.
std::string Digest_Of(Hash_Algorithm algorithm, const void* data, size_t size);

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// MD5 message digest (RFC 1321), fed incrementally.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel {

class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;

    Md5();
    void Update(const void* data, size_t size);
    // Finishes the digest; the object must not be fed afterwards.
    Digest Final();

    // 32 lower-case hexadecimal digits.
    static std::string Hex(const Digest& digest);

private:
    void Transform(const uint8_t* block);

    uint32_t State[4];
    uint64_t Length = 0; // bytes fed so far
    uint8_t Pending[64];
    size_t Pending_Size = 0;
};

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// A source that hands every read on to its base and feeds one digest with
// the base's bytes in file order, each byte once, whatever order the reads
// come in: the digest of a whole file from the same read that walks its
// chunks. Bytes that no read reached (a skipped stretch, or the tail) are
// read for the digest alone, as they are passed over or at the end.
#pragma once

#include <cstdint>
#include <string>

#include "util/Byte_Source.h"
#include "util/Digest.h"

namespace korvel {

class Digest_Tap : public Byte_Source {
public:
    // The base stays in use (and alive) while this source is.
    Digest_Tap(Byte_Source& base, Hash_Algorithm algorithm);

    bool Is_Open() const override { return Base.Is_Open(); }
    size_t Read(void* buffer, size_t n) override;
    bool Seek(uint64_t position) override;
    uint64_t Position() override { return At; }
    uint64_t Size() override { return Base_Size; }

    // Reads what is left up to the end of the base and gives the digest's
    // bytes; empty when a byte could not be read (nor is the digest then
    // that of the file).
    std::string Finish();

private:
    // Hashes the bytes from Hashed up to `end`, reading them from the base.
    void Catch_Up(uint64_t end);

    Byte_Source& Base;
    const uint64_t Base_Size;
    Digest Whole;
    uint64_t At = 0;     // this source's position
    uint64_t Hashed = 0; // bytes of the base the digest holds
    bool Failed = false;
};

} // namespace korvel

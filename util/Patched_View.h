// SPDX-License-Identifier: Apache-2.0
// Another source as it would read once some writes have reached it: the
// crash-safe in-place save proves each of its steps, and the final image,
// on such a view before it writes anything. Reads see the patches over the
// base's bytes, zeros between the base's end and `size`, and nothing past
// `size`.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/Byte_Source.h"

namespace korvel {

struct Patch {
    uint64_t Position;
    std::string Bytes;
};

class Patched_View : public Byte_Source {
public:
    // Patches do not overlap; their order does not matter.
    Patched_View(Byte_Source& base, std::vector<Patch> patches, uint64_t size);

    bool Is_Open() const override { return Base.Is_Open(); }
    size_t Read(void* buffer, size_t n) override;
    bool Seek(uint64_t position) override;
    uint64_t Position() override { return At; }
    uint64_t Size() override { return View_Size; }

private:
    Byte_Source& Base;
    std::vector<Patch> Patches; // by position
    uint64_t View_Size;
    uint64_t At = 0;
};

// Another source with `n` zero bytes inserted at `at`, as the file reads
// once a block range is inserted into it (File::Insert_Range): the bytes
// from `at` on follow the zeros.
class Inserted_View : public Byte_Source {
public:
    Inserted_View(Byte_Source& base, uint64_t at, uint64_t n);

    bool Is_Open() const override { return Base.Is_Open(); }
    size_t Read(void* buffer, size_t n) override;
    bool Seek(uint64_t position) override;
    uint64_t Position() override { return Where; }
    uint64_t Size() override { return View_Size; }

private:
    Byte_Source& Base;
    uint64_t At;
    uint64_t Count;
    uint64_t View_Size;
    uint64_t Where = 0;
};

// Another source with the `n` bytes at `at` taken out, as the file reads
// once that block range is collapsed (File::Collapse_Range), and no longer
// than `size`: what an interrupted save's rollback will leave, read before
// it is done.
class Collapsed_View : public Byte_Source {
public:
    Collapsed_View(Byte_Source& base, uint64_t at, uint64_t n, uint64_t size);

    bool Is_Open() const override { return Base.Is_Open(); }
    size_t Read(void* buffer, size_t n) override;
    bool Seek(uint64_t position) override;
    uint64_t Position() override { return Where; }
    uint64_t Size() override { return View_Size; }

private:
    Byte_Source& Base;
    uint64_t At;
    uint64_t Count;
    uint64_t View_Size;
    uint64_t Where = 0;
};

// Keeps what was read from a base in blocks, so that many readings of the
// same source (one per candidate step of an in-place save) read it once.
class Cached_Source : public Byte_Source {
public:
    explicit Cached_Source(Byte_Source& base) : Base(base), Base_Size(base.Size()) {}

    bool Is_Open() const override { return Base.Is_Open(); }
    size_t Read(void* buffer, size_t n) override;
    bool Seek(uint64_t position) override;
    uint64_t Position() override { return At; }
    uint64_t Size() override { return Base_Size; }

private:
    // Null when the block cannot be read whole.
    const std::string* Block(uint64_t index);

    Byte_Source& Base;
    uint64_t Base_Size;
    uint64_t At = 0;
    std::map<uint64_t, std::string> Blocks; // by index
};

} // namespace korvel

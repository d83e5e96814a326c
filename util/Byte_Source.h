// SPDX-License-Identifier: Apache-2.0
// What the chunk reader reads from: an open file, bytes in memory, or a view
// of another source with some writes laid over it. The reader only ever
// moves, reads and asks for the size, so any of them can stand for a file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel {

// Takes the bytes a source hands over (Byte_Source::Read_To), piece after
// piece, in file order.
class Byte_Sink {
public:
    virtual void Take(const uint8_t* data, size_t size) = 0;

protected:
    ~Byte_Sink() = default;
};

class Byte_Source {
public:
    Byte_Source() = default;
    Byte_Source(const Byte_Source&) = delete;
    Byte_Source& operator=(const Byte_Source&) = delete;
    virtual ~Byte_Source() = default;

    virtual bool Is_Open() const = 0;
    // Returns the number of bytes read; a count below n means the source
    // really ended (or failed) there.
    virtual size_t Read(void* buffer, size_t n) = 0;
    // Hands the next n bytes to `sink` in pieces, as Read would read them:
    // a source that holds them in memory hands them over from there, so
    // that bytes only looked at (hashed) are not copied once more. The same
    // count as Read; std::bad_alloc when there is no memory to read through.
    virtual size_t Read_To(Byte_Sink& sink, size_t n);
    virtual bool Seek(uint64_t position) = 0;
    // Unknown (~0) when it cannot be told.
    virtual uint64_t Position() = 0;
    virtual uint64_t Size() = 0;
};

} // namespace korvel

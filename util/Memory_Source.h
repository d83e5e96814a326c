// SPDX-License-Identifier: Apache-2.0
// Bytes in memory read like a file; the caller keeps them alive while the
// source is in use.
#pragma once

#include "util/Byte_Source.h"

namespace korvel {

class Memory_Source : public Byte_Source {
public:
    Memory_Source(const uint8_t* data, size_t size) : Data(data), Length(size) {}

    bool Is_Open() const override { return true; }
    size_t Read(void* buffer, size_t n) override;
    size_t Read_To(Byte_Sink& sink, size_t n) override;
    bool Seek(uint64_t position) override;
    uint64_t Position() override { return At; }
    uint64_t Size() override { return Length; }

private:
    const uint8_t* Data;
    size_t Length;
    uint64_t At = 0;
};

} // namespace korvel

// Another source as it reads once `size` zero bytes are inserted at `at`:
// the bytes before `at` as they are, then the zeros, then the rest of the
// source `size` bytes further on. An in-place save that makes room by
// inserting blocks into the file plans and proves its writes on this view.
#pragma once

#include "util/Byte_Source.h"

namespace korvel {

class Inserted_View : public Byte_Source {
public:
    Inserted_View(Byte_Source& base, uint64_t at, uint64_t size);

    bool Is_Open() const override { return Base.Is_Open(); }
    size_t Read(void* buffer, size_t n) override;
    bool Seek(uint64_t position) override;
    uint64_t Position() override { return Position_Now; }
    uint64_t Size() override { return View_Size; }

private:
    Byte_Source& Base;
    uint64_t At;
    uint64_t Inserted;
    uint64_t View_Size;
    uint64_t Position_Now = 0;
};

} // namespace korvel

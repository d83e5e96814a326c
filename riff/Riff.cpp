// SPDX-License-Identifier: Apache-2.0
// The root of the chunk tree: the whole file, owner of the per-file state.
#include "riff/Riff_Base.h"

namespace korvel {

Riff::Riff() : Riff_List(nullptr, nullptr)
{
    Shared = &Owned_Global;
}

void Riff::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t&)
{
    Shared->Model->Create_Root_Sub(this, id, child);
}

void Riff::Read_Whole_File(uint64_t size)
{
    Riff_Chunk whole_file;
    whole_file.Id = 0;
    whole_file.IsList = true;
    whole_file.Size = size;
    whole_file.File_Offset = 0;
    Read(std::move(whole_file));
    Shared->Model->Check_Whole_File();
}

} // namespace korvel

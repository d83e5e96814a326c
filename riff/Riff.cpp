// SPDX-License-Identifier: Apache-2.0
// The root of the chunk tree: the whole file, owner of the per-file state.
#include "riff/Riff_Base.h"
#include "riff/avi/Avi_Lists.h"
#include "riff/avi/Avi_Streams.h"

namespace korvel {

Riff::Riff() : Riff_List(nullptr, nullptr), Owned_Global(std::make_unique<Riff_Global>())
{
    Shared = Owned_Global.get();
}

// The per-file state goes first: it closes the files and drops its records,
// several of which point into the tree, before the nodes are deleted.
Riff::~Riff()
{
    Owned_Global.reset();
    Shared = nullptr;
}

void Riff::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t&)
{
    static const Sub_Class Subs[] = {
        {Four_CC("AVI "), Make_Sub<Riff_AVI_>},
        {Four_CC("AVIX"), Make_Sub<Riff_AVIX>},
    };
    Create_From(Subs, this, id, child);
}

void Riff::Read_Whole_File(uint64_t size)
{
    Riff_Chunk whole_file;
    whole_file.Id = 0;
    whole_file.IsList = true;
    whole_file.Size = size;
    whole_file.File_Offset = 0;
    Read(std::move(whole_file));
    if (Shared->Stream_Headers.size() != Shared->Stream_Formats.size()) throw exception_read_chunk(Strl_Coherency);
}

} // namespace korvel

// The root of the chunk tree: the whole file, owner of the per-file state.
#include "riff/Riff_Base.h"
#include "riff/avi/Avi_Lists.h"

namespace korvel {

Riff::Riff() : Riff_Base(nullptr, nullptr), Owned_Global(std::make_unique<Riff_Global>())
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
    if (id == Four_CC("AVI "))
        child = std::make_unique<Riff_AVI_>(this, Shared);
    else if (id == Four_CC("AVIX"))
        child = std::make_unique<Riff_AVIX>(this, Shared);
    else
        return;
    child->Chunk.Id = id;
    child->Chunk.IsList = true;
}

} // namespace korvel

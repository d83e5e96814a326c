// The root of the chunk tree: the whole file, owner of the per-file state.
#include "riff/Riff_Base.h"
#include "riff/avi/Avi_Lists.h"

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

} // namespace korvel

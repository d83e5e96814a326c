// SPDX-License-Identifier: Apache-2.0
// The modification path: a field change applied to the chunk tree, with the
// room it needs taken from the filler behind the chunk, or given to it.
#include <algorithm>
#include <memory>
#include <utility>

#include "riff/Riff_Base.h"

namespace korvel {

namespace {

// A list whose children are all fillers carries nothing.
bool Holds_Only_Fillers(const Riff_Base& list)
{
    return std::all_of(list.Children.begin(), list.Children.end(),
                       [](const std::unique_ptr<Riff_Base>& child) { return Is_Filler_Node(*child); });
}

// A filler's content does not matter, but its bytes must be in memory: an
// in-place save cannot copy them from the file it is overwriting.
void Give_Filler_Bytes(Riff_Base& filler)
{
    if (!filler.Chunk.Buffer) filler.New_Buffer();
    filler.Chunk.Changed = true;
    filler.Chunk.Size_Changed = true;
}

} // namespace

void Riff_Base::Modify(const Field_Values& values, uint32_t child_id, uint32_t grandchild_id,
                       uint32_t great_grandchild_id)
{
    if (child_id != 0)
        Modify_Sub(values, child_id, grandchild_id, great_grandchild_id);
    else
        Rebuild_Body(values);
}

void Riff_Base::Modify_Sub(const Field_Values& values, uint32_t child_id, uint32_t grandchild_id, uint32_t great_grandchild_id)
{
    // A path goes on below the chunks that are lists; a chunk of the other
    // kind with the same id is not the one the field lives in (the reader
    // keeps it as an unknown chunk), and the search passes it by.
    const bool list_wanted = grandchild_id != 0;
    auto find = [&] {
        for (size_t i = 0; i < Children.size(); ++i)
            if (Children[i]->Chunk.Id == child_id && Children[i]->Chunk.IsList == list_wanted) return i;
        return Index_End;
    };
    size_t index = find();
    bool created = false;
    if (index == Index_End) {
        if (!Insert_New_Sub(values, child_id)) return;
        index = find();
        if (index == Index_End) return;
        created = true;
    }
    Riff_Base& child = *Children[index];
    // Totals count the padding byte: what matters for the neighbours is the
    // room the chunk takes in the file.
    const uint64_t old_total = child.Total_Size();
    child.Modify(values, grandchild_id, great_grandchild_id, 0);
    if (child.Chunk.Changed) Chunk.Changed = true;
    // A list made for this change that ended up without content goes again.
    if (created && child.Chunk.IsList && Holds_Only_Fillers(child)) child.Chunk.Remove_Pending = true;

    if (child.Chunk.Size_Changed || child.Chunk.Remove_Pending) {
        const uint64_t new_total = child.Chunk.Remove_Pending ? 0 : child.Total_Size();
        Riff_Base* next = index + 1 < Children.size() ? Children[index + 1].get() : nullptr;
        if (next && Is_Filler_Node(*next)) {
            if (new_total > old_total) {
                const uint64_t growth = new_total - old_total;
                if (next->Chunk.Size < growth) {
                    const uint64_t freed = next->Total_Size();
                    Children.erase(Children.begin() + std::ptrdiff_t(index + 1));
                    Chunk.Size = Chunk.Size + growth - freed;
                    Chunk.Size_Changed = true;
                } else {
                    next->Chunk.Size -= growth;
                    Give_Filler_Bytes(*next);
                }
            } else if (new_total < old_total) {
                next->Chunk.Size += old_total - new_total;
                next->New_Buffer();
                Give_Filler_Bytes(*next);
            }
        } else {
            Chunk.Size = Chunk.Size + new_total - old_total;
            Chunk.Size_Changed = true;
        }
    }

    if (child.Chunk.Remove_Pending) {
        Children.erase(Children.begin() + std::ptrdiff_t(index));
        Chunk.Changed = true;
        Chunk.Size_Changed = true;
        // A metadata list left with fillers only holds nothing any more; the
        // RIFF lists themselves always stay.
        if (Chunk.IsList && Depth() >= 2 && Holds_Only_Fillers(*this)) Chunk.Remove_Pending = true;
    }
}

bool Riff_Base::Insert_New_Sub(const Field_Values& values, uint32_t id)
{
    // Only a list holds chunks: children given to any other chunk would be
    // written in place of its body.
    if (!Chunk.IsList) return false;
    std::unique_ptr<Riff_Base> child;
    size_t index = Index_End;
    Create_Sub(id, child, index);
    if (!child) return false;
    child->Chunk.Id = id;
    child->Rebuild_Body(values);
    if (child->Chunk.Remove_Pending) return false;
    // A headerless region is read as running to the end of its list: a new
    // chunk behind it would be read back as part of it, so it goes in front.
    if (index >= Children.size() && !Children.empty() && Children.back()->Header_Size() == 0)
        index = Children.size() - 1;

    const uint64_t total = child->Total_Size();
    if (index >= Children.size()) {
        Children.push_back(std::move(child));
        Chunk.Size += total;
        Chunk.Size_Changed = true;
    } else if (Is_Filler_Node(*Children[index])) {
        Riff_Base& filler = *Children[index];
        if (filler.Chunk.Size < total) {
            const uint64_t freed = filler.Total_Size();
            if (freed != total) {
                Chunk.Size = Chunk.Size + total - freed;
                Chunk.Size_Changed = true;
            }
            Children[index] = std::move(child);
        } else {
            filler.Chunk.Size -= total;
            Give_Filler_Bytes(filler);
            Children.insert(Children.begin() + std::ptrdiff_t(index), std::move(child));
        }
    } else {
        Chunk.Size += total;
        Chunk.Size_Changed = true;
        Children.insert(Children.begin() + std::ptrdiff_t(index), std::move(child));
    }
    Chunk.Changed = true;
    return true;
}

} // namespace korvel

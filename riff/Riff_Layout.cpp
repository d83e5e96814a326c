// The layout: every chunk's position in the output, the fillers that take
// up a gap before a chunk that keeps its place, and the filler room a full
// rewrite reserves for later edits.
#include <algorithm>
#include <memory>

#include "riff/Riff_Write_Steps.h"
#include "riff/avi/Avi_Meta.h"

namespace korvel {

namespace {

constexpr uint32_t Id_Avi = Four_CC("AVI ");
constexpr uint32_t Id_Junk = Four_CC("JUNK");

// A JUNK header with an empty body: the smallest gap that can be filled.
constexpr uint64_t Smallest_Gap = 8;
constexpr uint64_t Filler_Header = 8;
// An in-place save is made only when it writes less than this.
constexpr uint64_t In_Place_Limit = 0x10000000;
// Filler space reserved by a full rewrite, before "movi" and at the end of
// the first RIFF list, so that later edits can be saved in place.
constexpr uint64_t Reserve_Max = 0x10000;
constexpr uint64_t Reserve_Budget = 0xFFFFFFDE;
constexpr uint64_t Reserve_Below = 0xFFFFFFDF;
constexpr uint64_t Second_Reserve_Room = 0x10008;
// The largest Size of the first RIFF list that may be written.
constexpr uint64_t First_Riff_Limit = 0xFFFFFFF2;

const char* const Text_Riff_Limit_Avix = "Moving a frame from AVI chunk to AVIX chunk is not supported";
const char* const Text_Riff_Limit_New = "Creation of OpenDML from non-OpenDML file is not supported";

// The first top-level RIFF list, the one held to the 4 GiB limit.
Riff_Base* First_Top_Level(Riff_Base& root)
{
    return root.Children.empty() ? nullptr : root.Children.front().get();
}

bool Lay_Out_Fully(Riff_Base& root)
{
    uint64_t pos = 0, moved = 0, gap = 0;
    return root.Layout(pos, moved, gap, true);
}

} // namespace

void Prepare_Full_Rewrite(Riff_Base& root, bool reserve)
{
    root.Remove_Fillers();
    // The sizes as they will be written decide the room: those left by the
    // modification path still count the fillers just removed.
    Lay_Out_Fully(root);
    Riff_Base* avi = First_Top_Level(root);
    if (!reserve || !avi || avi->Chunk.Id != Id_Avi || !avi->Chunk.IsList || avi->Chunk.Size >= Reserve_Below)
        return;
    const uint64_t room = Reserve_Budget - avi->Chunk.Size;
    for (size_t i = 0; i < avi->Children.size(); ++i) {
        if (Is_Movi(*avi->Children[i])) {
            avi->Insert_Junk(i, std::min(room, Reserve_Max));
            break;
        }
    }
    if (room > Reserve_Max && root.Children.size() >= 2 && room > Second_Reserve_Room) {
        // A region without header runs to the end of its list: a filler
        // behind it would be read back as a part of it.
        const bool region_last = !avi->Children.empty() && avi->Children.back()->Header_Size() == 0;
        avi->Insert_Junk(region_last ? avi->Children.size() - 1 : Index_End,
                         std::min(room - Second_Reserve_Room, Reserve_Max));
    }
    Lay_Out_Fully(root);
}

void Check_First_Riff_Limit(Riff_Base& root)
{
    Riff_Base* first = First_Top_Level(root);
    if (first && first->Chunk.Size > First_Riff_Limit)
        throw exception_write(root.Children.size() >= 2 ? Text_Riff_Limit_Avix : Text_Riff_Limit_New);
}

void Riff_Base::Insert_Junk(size_t index, uint64_t size)
{
    auto junk = std::make_unique<Riff_AVI__JUNK>(this, Shared);
    junk->Chunk.Id = Id_Junk;
    junk->Chunk.Size = size;
    junk->New_Buffer();
    junk->Chunk.Changed = true;
    junk->Chunk.Size_Changed = true;
    const uint64_t total = junk->Total_Size();
    Children.insert(Children.begin() + std::ptrdiff_t(std::min(index, Children.size())), std::move(junk));
    Chunk.Size += total;
    Chunk.Size_Changed = true;
}

void Riff_Base::Remove_Fillers()
{
    // The movie data keep every chunk they hold, fillers included.
    if (Is_Movi(*this)) return;
    Children.erase(std::remove_if(Children.begin(), Children.end(),
                                  [](const std::unique_ptr<Riff_Base>& child) { return Is_Filler_Node(*child); }),
                   Children.end());
    for (const auto& child : Children) child->Remove_Fillers();
}

bool Riff_Base::Layout(uint64_t& pos, uint64_t& moved, uint64_t& gap, bool full)
{
    Riff_Chunk& c = Chunk;
    c.File_Offset_New = pos;
    const uint64_t header_size = Header_Size();

    // A chunk that must keep its place: the bytes before it are either
    // exactly where they were or leave room for a filler (of even size: an
    // odd one would need a padding byte on top).
    auto take_gap = [&] {
        if (c.File_Offset < pos || c.File_Offset - pos < Smallest_Gap || ((c.File_Offset - pos) & 1)) return false;
        gap = c.File_Offset - pos;
        moved += gap;
        return true;
    };

    if (Children.empty()) {
        if (c.IsMovable) {
            if (c.File_Offset != pos) moved += c.Size + header_size;
        } else if (!full && c.File_Offset != pos) {
            if (!take_gap()) return false;
        }
        pos += c.Size + header_size + (c.Size & 1);
        return true;
    }

    if (!c.IsMovable && !full && c.File_Offset != pos) {
        if (!take_gap()) return false;
        pos += gap;
    }
    pos += header_size;
    moved += header_size;

    uint64_t sum = 0;
    for (size_t i = 0; i < Children.size(); ++i) {
        Riff_Base* child = Children[i].get();
        uint64_t child_gap = 0;
        if (!child->Layout(pos, moved, child_gap, full)) return false;
        if (!full && child_gap) {
            // Between two top-level RIFF lists the filler goes to the end of
            // the first: nothing but RIFF lists stands at the top level.
            Riff_Base* previous = i > 0 ? Children[i - 1].get() : nullptr;
            const bool into_previous = !Parent && previous && previous->Chunk.IsList && !previous->Children.empty();
            Riff_Base* owner = into_previous ? previous : this;
            owner->Insert_Junk(into_previous ? Index_End : i, child_gap - Filler_Header);
            Riff_Base& filler = into_previous ? *previous->Children.back() : *Children[i];
            filler.Chunk.File_Offset_New = child->Chunk.File_Offset_New;
            child->Chunk.File_Offset_New += child_gap;
            if (child->Children.empty()) pos += child_gap;
            sum += child_gap;
            if (!into_previous) ++i;
        }
        sum += child->Chunk.Size + child->Header_Size() + (child->Chunk.Size & 1);
    }

    if (sum != c.Size) {
        // The root has no header: its size is the file's, and a chunk
        // after the last RIFF list would stand outside any of them.
        const bool ends_file = c.File_Offset + c.Size + header_size == Shared->File_Size;
        if (!full && c.IsList && Parent && sum + Filler_Header <= c.Size && !ends_file) {
            const uint64_t size = c.Size;
            const bool size_changed = c.Size_Changed;
            // An odd list (only from a damaged file) gets an even filler
            // and loses the odd byte rather than writing past its end.
            const uint64_t body = (size - sum - Filler_Header) & ~uint64_t(1);
            Insert_Junk(Index_End, body);
            Children.back()->Chunk.File_Offset_New = pos;
            pos += Filler_Header + body;
            c.Size = sum + Filler_Header + body;
            c.Size_Changed = c.Size == size ? size_changed : true;
            return true;
        }
        c.Size = sum + (sum & 1);
        c.Size_Changed = true;
    }
    return true;
}

Write_Plan Lay_Out(Riff& root)
{
    Write_Plan plan;
    uint64_t pos = 0, moved = 0, gap = 0;
    plan.In_Place = root.Layout(pos, moved, gap, false);
    bool reserve = true;
    if (plan.In_Place && moved >= In_Place_Limit) {
        plan.In_Place = false;
        reserve = false;
    }
    if (plan.In_Place) {
        // Every byte an in-place save writes must come from memory: the
        // file being overwritten is no source to copy from.
        Output_Sink dry(false);
        try {
            if (!Write_Tree(root, false, dry) || dry.Input_Needed()) plan.In_Place = false;
        } catch (const std::exception&) {
            // An index that cannot follow the layout stops the save in the
            // checks of the final plan, after the size limit.
        }
    }
    if (!plan.In_Place) Prepare_Full_Rewrite(root, reserve);
    plan.Moved = moved;
    plan.End = root.Total_Size();
    return plan;
}

} // namespace korvel

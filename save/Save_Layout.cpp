// SPDX-License-Identifier: Apache-2.0
// The layout: every chunk's position in the output, the fillers that take
// up a gap before a chunk that keeps its place, and the filler room a full
// rewrite reserves for later edits. It works on a copy of the tree's shape
// (Laid_Node) and leaves the tree itself as it is, so that planning a save
// any number of times plans the same save.
//
// The layouts, cheapest first: the chunks where they are, with the room a
// change needs taken from the filler behind it (the modification path does
// that); then the room taken from fillers further away before the first
// "movi" list, the chunks in between moved; then room made by blocks of
// zeros inserted into the file in front of the movie data (at its very
// start when they begin in the first block), which moves by whole
// file-system blocks without being copied; and last the full layout
// of a rewrite. Only the full layout moves the movie data by copying it.
#include <algorithm>
#include <memory>
#include <utility>

#include "save/Save_Steps.h"

namespace korvel {

namespace {

constexpr uint32_t Id_Avi = Four_CC("AVI ");
constexpr uint32_t Id_Junk = Four_CC("JUNK");
constexpr uint32_t Id_Movi = Four_CC("movi");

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

bool Is_Filler_Laid(const Laid_Node& node) { return Is_Filler(node.Id); }
bool Is_Movi_Laid(const Laid_Node& node) { return node.IsList && node.Id == Id_Movi; }

// The tree's shape as read and modified, before any layout.
Laid_Node Shape_Of(const Riff_Base& node)
{
    Laid_Node laid;
    const Riff_Chunk& c = node.Chunk;
    laid.Node = &node;
    laid.Id = c.Id;
    laid.IsList = c.IsList;
    laid.NoHeader = c.NoHeader;
    laid.IsMovable = c.IsMovable;
    laid.Changed = c.Changed;
    laid.Size_Changed = c.Size_Changed;
    laid.Size = c.Size;
    laid.File_Offset = c.File_Offset;
    laid.Children.reserve(node.Children.size());
    for (const auto& child : node.Children) laid.Children.push_back(Shape_Of(*child));
    return laid;
}

// A new filler of `size` body bytes (zeros) at `index` of `list`.
void Insert_Junk(Laid_Node& list, size_t index, uint64_t size)
{
    Laid_Node junk;
    junk.Id = Id_Junk;
    junk.Size = size;
    junk.Changed = true;
    junk.Size_Changed = true;
    const uint64_t total = junk.Total_Size();
    list.Children.insert(list.Children.begin() + std::ptrdiff_t(std::min(index, list.Children.size())),
                         std::move(junk));
    list.Size += total;
    list.Size_Changed = true;
}

void Remove_Fillers(Laid_Node& node)
{
    // The movie data keep every chunk they hold, fillers included.
    if (Is_Movi_Laid(node)) return;
    node.Children.erase(std::remove_if(node.Children.begin(), node.Children.end(), Is_Filler_Laid),
                        node.Children.end());
    for (Laid_Node& child : node.Children) Remove_Fillers(child);
}

struct Placing {
    uint64_t File_Size;
    bool Full;
    uint64_t Pos = 0;
    uint64_t Moved = 0;
};

// Gives `l` and everything in it its new position. `gap`: room left in
// front of a chunk that keeps its place, for the caller to fill.
bool Place(Laid_Node& l, bool is_root, Placing& p, uint64_t& gap)
{
    uint64_t& pos = p.Pos;
    uint64_t& moved = p.Moved;
    const bool full = p.Full;
    l.File_Offset_New = pos;
    const uint64_t header_size = l.Header_Size();

    // A chunk that must keep its place: the bytes before it are either
    // exactly where they were or leave room for a filler (of even size: an
    // odd one would need a padding byte on top).
    auto take_gap = [&] {
        if (l.File_Offset < pos || l.File_Offset - pos < Smallest_Gap || ((l.File_Offset - pos) & 1)) return false;
        gap = l.File_Offset - pos;
        moved += gap;
        return true;
    };

    if (l.Children.empty()) {
        if (l.IsMovable) {
            if (l.File_Offset != pos) moved += l.Size + header_size;
        } else if (!full && l.File_Offset != pos) {
            if (!take_gap()) return false;
        }
        pos += l.Size + header_size + (l.Size & 1);
        return true;
    }

    if (!l.IsMovable && !full && l.File_Offset != pos) {
        if (!take_gap()) return false;
        pos += gap;
    }
    pos += header_size;
    moved += header_size;

    uint64_t sum = 0;
    for (size_t i = 0; i < l.Children.size(); ++i) {
        uint64_t child_gap = 0;
        if (!Place(l.Children[i], false, p, child_gap)) return false;
        if (!full && child_gap) {
            // Between two top-level RIFF lists the filler goes to the end of
            // the first: nothing but RIFF lists stands at the top level.
            const bool into_previous = is_root && i > 0 && l.Children[i - 1].IsList
                                       && !l.Children[i - 1].Children.empty();
            const uint64_t child_at = l.Children[i].File_Offset_New;
            if (into_previous) {
                Laid_Node& previous = l.Children[i - 1];
                Insert_Junk(previous, Index_End, child_gap - Filler_Header);
                previous.Children.back().File_Offset_New = child_at;
            } else {
                Insert_Junk(l, i, child_gap - Filler_Header);
                l.Children[i].File_Offset_New = child_at;
                ++i;
            }
            Laid_Node& child = l.Children[i];
            child.File_Offset_New += child_gap;
            if (child.Children.empty()) pos += child_gap;
            sum += child_gap;
        }
        const Laid_Node& child = l.Children[i];
        sum += child.Size + child.Header_Size() + (child.Size & 1);
    }

    if (sum != l.Size) {
        // The root has no header: its size is the file's, and a chunk
        // after the last RIFF list would stand outside any of them.
        const bool ends_file = l.File_Offset + l.Size + header_size == p.File_Size;
        if (!full && l.IsList && !is_root && sum + Filler_Header <= l.Size && !ends_file) {
            const uint64_t size = l.Size;
            const bool size_changed = l.Size_Changed;
            // An odd list (only from a damaged file) gets an even filler
            // and loses the odd byte rather than writing past its end.
            const uint64_t body = (size - sum - Filler_Header) & ~uint64_t(1);
            Insert_Junk(l, Index_End, body);
            l.Children.back().File_Offset_New = pos;
            pos += Filler_Header + body;
            l.Size = sum + Filler_Header + body;
            l.Size_Changed = l.Size == size ? size_changed : true;
            return true;
        }
        l.Size = sum + (sum & 1);
        l.Size_Changed = true;
    }
    return true;
}

// The fillers before the first "movi" list, in file order, each as the list
// holding it and its index there. Fillers inside a "movi" list belong to the
// movie data.
struct Filler_At {
    std::vector<Laid_Node*> Lists; // from the root down to the one holding it
    size_t Index;
};

bool Fillers_Before_Movi(Laid_Node& list, std::vector<Laid_Node*>& path, std::vector<Filler_At>& found)
{
    path.push_back(&list);
    for (size_t i = 0; i < list.Children.size(); ++i) {
        Laid_Node& child = list.Children[i];
        if (Is_Movi_Laid(child)) return true;
        if (Is_Filler_Laid(child) && child.Children.empty())
            found.push_back({path, i});
        else if (child.IsList && Fillers_Before_Movi(child, path, found))
            return true;
    }
    path.pop_back();
    return false;
}

// Takes the filler out, and its room out of every list around it.
void Drop_Filler(const Filler_At& filler)
{
    Laid_Node& list = *filler.Lists.back();
    // A list's last chunk stays: a list without chunks would be laid out as
    // a chunk of its own.
    if (list.Children.size() < 2) return;
    const uint64_t total = list.Children[filler.Index].Total_Size();
    list.Children.erase(list.Children.begin() + std::ptrdiff_t(filler.Index));
    for (Laid_Node* around : filler.Lists) {
        if (around == filler.Lists.front()) continue; // the root takes the sum of its lists
        around->Size -= total;
        around->Size_Changed = true;
    }
}

// The first "movi" list of the first RIFF list, and its index there.
size_t Movi_Index(const Laid_Node& list)
{
    for (size_t i = 0; i < list.Children.size(); ++i)
        if (Is_Movi_Laid(list.Children[i])) return i;
    return Index_End;
}

// In a file that goes on in further RIFF lists, a chunk added at the end of
// the first one would push them all: it goes in front of the movie data,
// where fillers can make room for it. Readers find it anywhere in the list.
void Move_New_Chunks_Forward(Laid_Node& root, bool append)
{
    if (append || root.Children.size() < 2) return;
    Laid_Node& avi = root.Children.front();
    if (avi.Id != Id_Avi || !avi.IsList) return;
    size_t movi = Movi_Index(avi);
    if (movi == Index_End) return;
    for (size_t i = movi + 1; i < avi.Children.size(); ++i) {
        Laid_Node& child = avi.Children[i];
        if (child.File_Offset != Unknown || Is_Filler_Laid(child) || child.Header_Size() == 0) continue;
        Laid_Node moved = std::move(child);
        avi.Children.erase(avi.Children.begin() + std::ptrdiff_t(i));
        avi.Children.insert(avi.Children.begin() + std::ptrdiff_t(movi), std::move(moved));
        ++movi;
    }
}

bool Lay_Out_Fully(Laid_Node& root, uint64_t file_size)
{
    Placing p{file_size, true};
    uint64_t gap = 0;
    return Place(root, true, p, gap);
}

// The first top-level RIFF list, the one held to the 4 GiB limit.
Laid_Node* First_Top_Level(Laid_Node& root) { return root.Children.empty() ? nullptr : &root.Children.front(); }

void Record_Offsets(const Laid_Node& node, std::map<const Riff_Base*, uint64_t>& offsets)
{
    if (node.Node) offsets[node.Node] = node.File_Offset_New;
    for (const Laid_Node& child : node.Children) Record_Offsets(child, offsets);
}

Save_Layout Finish(Laid_Node&& root, bool in_place, uint64_t moved)
{
    Save_Layout plan;
    plan.In_Place = in_place;
    plan.Moved = moved;
    plan.End = root.Total_Size();
    Record_Offsets(root, plan.New_Offsets);
    plan.Layout = std::make_shared<const Laid_Node>(std::move(root));
    return plan;
}

// The layout of an in-place save, when it is one: every chunk that must
// keep its place keeps it, every byte to write is in memory and few enough
// of them move.
// `too_much`: the chunks found their places, but too many bytes move.
bool In_Place_Plan(const Riff& tree, Laid_Node&& root, uint64_t file_size, Save_Layout& plan, uint64_t& moved,
                   bool& too_much)
{
    Placing p{file_size, false};
    uint64_t gap = 0;
    const bool placed = Place(root, true, p, gap);
    moved = p.Moved;
    too_much = placed && p.Moved >= In_Place_Limit;
    if (!placed || too_much) return false;
    Save_Layout laid = Finish(std::move(root), true, p.Moved);
    // Every byte an in-place save writes must come from memory: the file
    // being overwritten is no source to copy from.
    Output_Sink dry(false);
    try {
        if (Write_Tree(tree, laid, false, dry) != Write_Result::Written || dry.Input_Needed()) return false;
    } catch (const std::exception&) {
        // An index that cannot follow the layout stops the save in the
        // checks of the final plan, after the size limit.
    }
    plan = std::move(laid);
    return true;
}

// Room from the fillers before the first "movi" list, the nearest to it
// first: each one taken out frees its room in front of the movie data, where
// one new filler takes up what is left.
bool Absorbed_Plan(const Riff& tree, Save_Layout& plan)
{
    Laid_Node shape = Shape_Of(tree);
    Move_New_Chunks_Forward(shape, tree.Global().Settings.Append);
    std::vector<Laid_Node*> path;
    std::vector<Filler_At> fillers;
    Fillers_Before_Movi(shape, path, fillers);
    // One layout per try: the first tries take one filler more each, the
    // later ones twice as many, so that a file of many fillers costs few.
    size_t taken = 0;
    for (size_t want = 1; taken < fillers.size(); want = want < 8 ? want + 1 : want * 2) {
        for (; taken < std::min(want, fillers.size()); ++taken) Drop_Filler(fillers[fillers.size() - 1 - taken]);
        Laid_Node root = shape;
        uint64_t moved = 0;
        bool too_much = false;
        if (In_Place_Plan(tree, std::move(root), tree.Global().File_Size, plan, moved, too_much)) return true;
    }
    return false;
}

// Room made by inserting `block`-sized blocks of zeros into the file in front
// of the first "movi" list, at a block boundary, offset 0 included:
// everything behind the boundary, the movie data included, moves by the
// blocks inserted without being read or written, and the chunks in front
// of the movie data are written again with a filler taking up what is left
// of the room.
bool Inserted_Plan(const Riff& tree, uint64_t block, Save_Layout& plan)
{
    const uint64_t file_size = tree.Global().File_Size;
    if (block == 0 || block == Unknown || (block & 1) || file_size == Unknown) return false;
    Laid_Node shape = Shape_Of(tree);
    Move_New_Chunks_Forward(shape, tree.Global().Settings.Append);
    if (shape.Children.empty()) return false;
    Laid_Node& avi = shape.Children.front();
    const size_t movi = Movi_Index(avi);
    if (movi == Index_End || avi.Children[movi].File_Offset == Unknown) return false;
    const uint64_t movi_at = avi.Children[movi].File_Offset;

    // Where the movie data would start with the chunks before it packed.
    Laid_Node packed = shape;
    Lay_Out_Fully(packed, file_size);
    const uint64_t needed_at = packed.Children.front().Children[movi].File_Offset_New;
    // Room for the chunks and a filler behind them: a gap too small for
    // one needs the blocks as well.
    if (needed_at + Smallest_Gap <= movi_at) return false;
    const uint64_t room = needed_at + Smallest_Gap - movi_at;
    const uint64_t inserted = (room + block - 1) / block * block;

    // The boundary: a chunk with bytes on both sides of it is written again
    // from memory (a filler may keep zeros in its body), so one whose body
    // is not in memory moves it further down, to the start of the file at
    // most.
    uint64_t at = movi_at / block * block;
    std::vector<Laid_Node*> straddling;
    for (bool lowered = true; lowered;) {
        lowered = false;
        straddling.clear();
        std::vector<Laid_Node*> stack{&shape};
        while (!stack.empty() && !lowered) {
            Laid_Node& node = *stack.back();
            stack.pop_back();
            for (Laid_Node& child : node.Children) stack.push_back(&child);
            if (node.File_Offset == Unknown || !node.Children.empty() || &node == &shape) continue;
            if (node.File_Offset >= at || at >= node.File_Offset + node.Total_Size()) continue;
            if (Is_Filler_Laid(node)) continue;
            if (node.Node && node.Node->Chunk.Buffer) {
                straddling.push_back(&node);
            } else {
                at = node.File_Offset / block * block;
                lowered = true;
            }
        }
    }
    // The first RIFF list's header is not split: either the blocks go in
    // behind it, or in front of it at the start of the file.
    if (avi.File_Offset == Unknown || (at > avi.File_Offset && at < avi.File_Offset + avi.Header_Size()))
        return false;
    const bool at_start = at <= avi.File_Offset;
    for (Laid_Node* node : straddling) node->Changed = true;
    // The fillers behind the boundary in front of the movie data give their
    // room to the one laid out in front of them: moved, their bodies would
    // be copied from the file that is being written. The last ones first,
    // so that the places of the others stay.
    std::vector<Laid_Node*> path;
    std::vector<Filler_At> fillers;
    Fillers_Before_Movi(shape, path, fillers);
    for (auto filler = fillers.rbegin(); filler != fillers.rend(); ++filler) {
        const Laid_Node& node = filler->Lists.back()->Children[filler->Index];
        if (node.File_Offset != Unknown && node.File_Offset >= at) Drop_Filler(*filler);
    }

    // The chunks behind the boundary are, once the blocks are in, that far
    // further on in the file. The first RIFF list among them, its old
    // header now behind the zeros, starts the file all the same: it is
    // written again there, header and all.
    std::vector<Laid_Node*> stack{&shape};
    while (!stack.empty()) {
        Laid_Node& node = *stack.back();
        stack.pop_back();
        for (Laid_Node& child : node.Children) stack.push_back(&child);
        if (&node != &shape && node.File_Offset != Unknown && node.File_Offset >= at) node.File_Offset += inserted;
    }
    if (at_start) avi.IsMovable = true;
    uint64_t moved = 0;
    bool too_much = false;
    if (!In_Place_Plan(tree, std::move(shape), file_size + inserted, plan, moved, too_much)) return false;
    plan.Insert_At = at;
    plan.Insert_Size = inserted;
    return true;
}

// The first body inside `node` that the output copies from the input (no
// bytes in memory): where its chunk was and where it goes.
bool First_Copied(const Laid_Node& node, uint64_t& old_at, uint64_t& new_at)
{
    if (node.Children.empty()) {
        if (!node.Node || node.Node->Chunk.Buffer || node.Size == 0 || node.File_Offset == Unknown
            || node.File_Offset_New == Unknown)
            return false;
        old_at = node.File_Offset;
        new_at = node.File_Offset_New;
        return true;
    }
    for (const Laid_Node& child : node.Children)
        if (First_Copied(child, old_at, new_at)) return true;
    return false;
}

// What to add in front of `node` so that its copied bodies keep their place
// within a block.
uint64_t Misalignment(const Laid_Node& node, uint64_t block)
{
    uint64_t old_at = 0, new_at = 0;
    if (!First_Copied(node, old_at, new_at)) return 0;
    // Modulo a power of two the difference wraps right even when negative.
    return (old_at - new_at) & (block - 1);
}

// Adds a filler of `grow` bytes (even: chunks start at even offsets in both
// files) in front of the chunk at `index` of `list`, a block larger when
// `grow` cannot hold its header. A filler that the layout reserved there
// keeps the size the layout of a rewrite gives it: the new one goes in
// front of it.
void Add_Alignment_Filler(Laid_Node& list, size_t index, uint64_t grow, uint64_t block)
{
    if (grow == 0) return;
    index = std::min(index, list.Children.size());
    if (index > 0 && !list.Children[index - 1].Node && list.Children[index - 1].Id == Id_Junk) --index;
    Insert_Junk(list, index, (grow < Filler_Header ? grow + block : grow) - Filler_Header);
}

// Fillers in front of the movie data of the first RIFF list, and at its
// end for the lists that follow it, sized so that the bodies of both keep
// their place within a block.
void Align_Copies(Laid_Node& root, uint64_t block, uint64_t file_size)
{
    Laid_Node* avi = First_Top_Level(root);
    if (!avi || !avi->IsList) return;
    for (size_t i = 0; i < avi->Children.size(); ++i) {
        if (Is_Movi_Laid(avi->Children[i])) {
            Add_Alignment_Filler(*avi, i, Misalignment(avi->Children[i], block), block);
            Lay_Out_Fully(root, file_size);
            break;
        }
    }
    if (root.Children.size() < 2) return;
    // Where the second reserve goes: before a region without header.
    const bool region_last = !avi->Children.empty() && avi->Children.back().Header_Size() == 0;
    Add_Alignment_Filler(*avi, region_last ? avi->Children.size() - 1 : avi->Children.size(),
                         Misalignment(root.Children[1], block), block);
    Lay_Out_Fully(root, file_size);
}

} // namespace

// Drops every filler and reserves new room in front of the movie data and,
// in an OpenDML file, at the end of the first RIFF list.
Save_Layout Full_Plan(const Riff& tree, bool reserve, uint64_t moved, uint64_t block)
{
    Laid_Node root = Shape_Of(tree);
    const uint64_t file_size = tree.Global().File_Size;
    Remove_Fillers(root);
    // The sizes as they will be written decide the room: those left by the
    // modification path still count the fillers just removed.
    Lay_Out_Fully(root, file_size);
    Laid_Node* avi = First_Top_Level(root);
    if (reserve && avi && avi->Id == Id_Avi && avi->IsList && avi->Size < Reserve_Below) {
        const uint64_t room = Reserve_Budget - avi->Size;
        for (size_t i = 0; i < avi->Children.size(); ++i) {
            if (Is_Movi_Laid(avi->Children[i])) {
                Insert_Junk(*avi, i, std::min(room, Reserve_Max));
                break;
            }
        }
        if (room > Reserve_Max && root.Children.size() >= 2 && room > Second_Reserve_Room) {
            // A region without header runs to the end of its list: a filler
            // behind it would be read back as a part of it.
            const bool region_last = !avi->Children.empty() && avi->Children.back().Header_Size() == 0;
            Insert_Junk(*avi, region_last ? avi->Children.size() - 1 : Index_End,
                        std::min(room - Second_Reserve_Room, Reserve_Max));
        }
        Lay_Out_Fully(root, file_size);
    }
    if (block > 1 && (block & (block - 1)) == 0) Align_Copies(root, block, file_size);
    Save_Layout plan = Finish(std::move(root), false, moved);
    plan.Reserved = reserve;
    return plan;
}

void Check_First_Riff_Limit(const Save_Layout& plan)
{
    const Laid_Node& root = *plan.Layout;
    if (!root.Children.empty() && root.Children.front().Size > First_Riff_Limit)
        throw exception_write(root.Children.size() >= 2 ? Text_Riff_Limit_Avix : Text_Riff_Limit_New);
}

Save_Layout Lay_Out(const Riff& tree, uint64_t insert_block)
{
    Save_Layout plan;
    uint64_t moved = 0;
    bool too_much = false;
    if (In_Place_Plan(tree, Shape_Of(tree), tree.Global().File_Size, plan, moved, too_much)) return plan;
    // A save that would write that much in place is better made afresh,
    // without room reserved for the next one.
    if (!too_much && (Absorbed_Plan(tree, plan) || Inserted_Plan(tree, insert_block, plan))) return plan;
    return Full_Plan(tree, !too_much, moved);
}

} // namespace korvel

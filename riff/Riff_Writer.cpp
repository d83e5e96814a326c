// Writing the chunk tree back: the modification path that applies a field
// change to the tree, the layout pass that gives every chunk its position in
// the output, and the save itself, in place or through a temporary file.
//
// The audio and video data are never touched in place. A save in place only
// rewrites bytes held in memory, holds an exclusive lock while it writes,
// and writes in steps after each of which the file still reads with its
// movie data (Riff_Commit.h); a save through the temporary file replaces
// the original in one atomic rename, so at every moment the file name
// refers to either the complete old or the complete new content.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "riff/Four_CC.h"
#include "riff/Read_Back.h"
#include "riff/Riff_Base.h"
#include "riff/Riff_Commit.h"
#include "riff/Save_Target.h"
#include "riff/avi/Avi_Index_Render.h"
#include "riff/avi/Avi_Meta.h"

namespace korvel {

namespace {

constexpr uint32_t Id_Avi = Four_CC("AVI ");
constexpr uint32_t Id_Avix = Four_CC("AVIX");
constexpr uint32_t Id_Movi = Four_CC("movi");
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
// A size field is 32 bits wide.
constexpr uint64_t Size_Field_Max = 0xFFFFFFFF;
// Copies go through one buffer filled by small reads.
constexpr size_t Copy_Buffer_Size = 0x80000;
constexpr size_t Copy_Read_Size = 0x8000;

const char* const Text_Riff_Limit_Avix = "Moving a frame from AVI chunk to AVIX chunk is not supported";
const char* const Text_Riff_Limit_New = "Creation of OpenDML from non-OpenDML file is not supported";
const char* const Text_Read_Input = "Can not read input file, output file may be CORRUPTED";
const char* const Text_Read_Back = "The new file would not read back with the same streams and values, file is unchanged";

bool Is_Filler_Node(const Riff_Base& node) { return Is_Filler(node.Chunk.Id); }
bool Is_Movi(const Riff_Base& node) { return node.Chunk.IsList && node.Chunk.Id == Id_Movi; }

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

void Put_U32LE(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void Put_U32BE(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (24 - 8 * i));
}

// The output as the layout sees it: a logical position that advances over
// every byte of the tree, and a window of positions that are really written.
// Writes outside the window, and every write of a dry run, only advance the
// position. This lets the tree be checked completely before the first byte
// is written. An in-place save records its writes instead: they are made
// later, in steps that keep the file readable (Riff_Commit.h).
class Output_Sink {
public:
    // A dry run: nothing is read or written.
    explicit Output_Sink(bool input_allowed) : Input_Allowed(input_allowed) {}
    // Records every byte written, by position; nothing can be copied from
    // the input, which is the file being overwritten.
    explicit Output_Sink(std::vector<Patch>& record) : Input_Allowed(false), Record(&record) {}
    Output_Sink(File& output, File& input, uint64_t start, uint64_t window_begin, uint64_t window_end)
        : Output(&output), Input(&input), Input_Allowed(true), Position(start), Begin(window_begin), End(window_end)
    {
    }

    uint64_t At() const { return Position; }
    // A dry run met a body that only the input file holds.
    bool Input_Needed() const { return Needs_Input; }

    void Skip(uint64_t n) { Position += n; }

    bool Put(const uint8_t* data, uint64_t n)
    {
        if (Record) {
            if (n) {
                const char* bytes = reinterpret_cast<const char*>(data);
                if (!Record->empty() && Record->back().Position + Record->back().Bytes.size() == Position)
                    Record->back().Bytes.append(bytes, size_t(n));
                else
                    Record->push_back({Position, std::string(bytes, size_t(n))});
            }
            Position += n;
            return true;
        }
        const uint64_t from = std::max(Position, Begin);
        const uint64_t to = std::min(Position + n, End);
        if (Output && from < to) {
            if (Output->Position() != from && !Output->Seek(from)) return false;
            const uint64_t count = to - from;
            if (Output->Write(data + (from - Position), size_t(count)) != count) return false;
        }
        Position += n;
        return true;
    }

    // `n` bytes of the input file from `offset`, through the copy buffer.
    bool Copy(uint64_t offset, uint64_t n)
    {
        if (Record) return false;
        if (!Output) {
            if (!Input_Allowed) Needs_Input = true;
            Position += n;
            return true;
        }
        const uint64_t from = std::max(Position, Begin);
        const uint64_t to = std::min(Position + n, End);
        if (from >= to) {
            Position += n;
            return true;
        }
        if (!Input->Seek(offset + (from - Position))) throw exception_write(Text_Read_Input);
        if (!Buffer) Buffer = std::make_unique<uint8_t[]>(Copy_Buffer_Size);
        const uint64_t start = Position;
        Position = from;
        uint64_t left = to - from;
        while (left) {
            const size_t chunk = size_t(std::min<uint64_t>(left, Copy_Buffer_Size));
            for (size_t filled = 0; filled < chunk;) {
                const size_t want = std::min(chunk - filled, Copy_Read_Size);
                // A read that delivers less than asked means the file ended
                // or failed there: the body is not all there to copy.
                if (Input->Read(Buffer.get() + filled, want) != want) throw exception_write(Text_Read_Input);
                filled += want;
            }
            if (!Put(Buffer.get(), chunk)) return false;
            left -= chunk;
        }
        Position = start + n;
        return true;
    }

private:
    File* Output = nullptr;
    File* Input = nullptr;
    bool Input_Allowed;
    bool Needs_Input = false;
    uint64_t Position = 0;
    uint64_t Begin = 0;
    uint64_t End = Unknown;
    std::vector<Patch>* Record = nullptr;
    std::unique_ptr<uint8_t[]> Buffer;
};

bool Write_Header(Riff_Base& node, bool full, Output_Sink& sink)
{
    const Riff_Chunk& c = node.Chunk;
    const uint64_t header_size = node.Header_Size();
    if (header_size == 0) return true;
    const uint64_t size_field = header_size + c.Size - 8;
    if (size_field > Size_Field_Max) return false;

    if (full || sink.At() != c.File_Offset) {
        uint8_t header[12];
        size_t at = 0;
        if (c.IsList) {
            // The tree keeps no RIFF/LIST word: only the top-level lists of
            // an AVI file are RIFF lists.
            Put_U32BE(header, (c.Id == Id_Avi || c.Id == Id_Avix) ? Four_CC("RIFF") : Four_CC("LIST"));
            Put_U32LE(header + 4, uint32_t(size_field));
            Put_U32BE(header + 8, c.Id);
            at = 12;
        } else {
            Put_U32BE(header, c.Id);
            Put_U32LE(header + 4, uint32_t(size_field));
            at = 8;
        }
        return sink.Put(header, at);
    }
    if (c.Size_Changed) {
        uint8_t size[4];
        Put_U32LE(size, uint32_t(size_field));
        sink.Skip(4);
        if (!sink.Put(size, 4)) return false;
        sink.Skip(header_size - 8);
        return true;
    }
    sink.Skip(header_size);
    return true;
}

bool Write_Leaf_Body(Riff_Base& node, bool full, Output_Sink& sink, const Index_Renderer& indexes)
{
    const Riff_Chunk& c = node.Chunk;
    const uint64_t body_at = c.File_Offset + node.Header_Size();
    const uint64_t padding = c.Size & 1;
    std::string index;
    const bool is_index = indexes.Render(node, index);
    const bool changed = c.Changed
                      || (is_index && !std::equal(index.begin(), index.end(), c.Buffer.get()));
    if (!changed && !full && c.File_Offset != Unknown && sink.At() == body_at) {
        sink.Skip(c.Size + padding);
        return true;
    }
    if (is_index) {
        if (!sink.Put(reinterpret_cast<const uint8_t*>(index.data()), index.size())) return false;
    } else if (c.Buffer) {
        if (!sink.Put(c.Buffer.get(), c.Size)) return false;
    } else if (c.Size) {
        if (c.File_Offset == Unknown) return false;   // nothing holds these bytes
        if (!sink.Copy(body_at, c.Size)) return false;
    }
    if (padding) {
        const uint8_t zero = 0;
        if (!sink.Put(&zero, 1)) return false;
    }
    return true;
}

// Writes the node where the layout put it, and checks that what it wrote is
// exactly what its header declares.
bool Write_Tree(Riff_Base& node, bool full, Output_Sink& sink, const Index_Renderer& indexes)
{
    const uint64_t start = sink.At();
    if (node.Chunk.File_Offset_New != Unknown && node.Chunk.File_Offset_New != start) return false;
    if (!Write_Header(node, full, sink)) return false;
    if (node.Children.empty()) {
        if (!Write_Leaf_Body(node, full, sink, indexes)) return false;
    } else {
        for (const auto& child : node.Children)
            if (!Write_Tree(*child, full, sink, indexes)) return false;
    }
    return sink.At() - start == node.Total_Size();
}

// The whole tree as laid out, the indexes rendered for that layout.
bool Write_Tree(Riff& root, bool full, Output_Sink& sink)
{
    const Index_Renderer indexes(root.Global());
    return Write_Tree(root, full, sink, indexes);
}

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

// Drops every filler and reserves new room in front of the movie data and,
// in an OpenDML file, at the end of the first RIFF list.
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

// The save in place, in steps of which none leaves a file that does not
// read (Riff_Commit.h). The steps are planned through the input, which other
// readers share, before the file is opened for writing. False, with nothing
// written and the input still open, when no such order of the writes is
// found.
bool Write_In_Place(Riff& root, uint64_t end)
{
    Riff_Global& g = root.Global();
    std::vector<Patch> writes;
    Output_Sink recorder(writes);
    if (!Write_Tree(root, false, recorder)) throw exception_write(Text_Write_In_Place);
    Commit_Plan plan;
    if (!Plan_Commit(g, g.Input, writes, end, plan)) return false;
    // The file as the last step leaves it must read as saved before the
    // first byte of it is written; else the layout of a full rewrite gets
    // its chance, proved in its turn.
    Patched_View result(g.Input, std::move(writes), end);
    const std::unique_ptr<Riff> image = Read_Image(g, result, end);
    if (!image || !Reads_As_Saved(root, image->Global())) return false;

    g.Input.Close();
    Open_In_Place(g);
    bool untouched = true;
    if (!Run_Commit(g.Output, plan, untouched)) Fail_In_Place(g, untouched);
    g.Input.Close();
    g.Output.Close();
    return true;
}

void Write_Through_Temporary(Riff& root)
{
    Riff_Global& g = root.Global();
    Temporary_Output temporary(g);
    bool written = false;
    try {
        Output_Sink sink(g.Output, g.Input, 0, 0, Unknown);
        written = Write_Tree(root, true, sink);
    } catch (const exception_write&) {
        temporary.Abandon();
        throw;
    }
    if (!written) temporary.Fail(Text_Write_Temporary);
    // The new file stands for the original only once it reads as saved.
    File result;
    if (!result.Open(temporary.Path(), File::Mode::Read)) temporary.Fail(Text_Read_Back);
    const std::unique_ptr<Riff> image = Read_Image(g, result, result.Size());
    result.Close();
    if (!image || !Reads_As_Saved(root, image->Global())) temporary.Fail(Text_Read_Back);
    temporary.Commit();
}

} // namespace

void Riff_Base::Modify(uint32_t a, uint32_t b, uint32_t c)
{
    if (a != 0)
        Modify_Sub(a, b, c);
    else
        Rebuild_Body();
}

void Riff_Base::Modify_Sub(uint32_t a, uint32_t b, uint32_t c)
{
    // A path goes on below the chunks that are lists; a chunk of the other
    // kind with the same id is not the one the field lives in (the reader
    // keeps it as an unknown chunk), and the search passes it by.
    const bool list_wanted = b != 0;
    auto find = [&] {
        for (size_t i = 0; i < Children.size(); ++i)
            if (Children[i]->Chunk.Id == a && Children[i]->Chunk.IsList == list_wanted) return i;
        return Index_End;
    };
    size_t index = find();
    bool created = false;
    if (index == Index_End) {
        if (!Insert_New_Sub(a)) return;
        index = find();
        if (index == Index_End) return;
        created = true;
    }
    Riff_Base& child = *Children[index];
    // Totals count the padding byte: what matters for the neighbours is the
    // room the chunk takes in the file.
    const uint64_t old_total = child.Total_Size();
    child.Modify(b, c, 0);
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

bool Riff_Base::Insert_New_Sub(uint32_t id)
{
    // Only a list holds chunks: children given to any other chunk would be
    // written in place of its body.
    if (!Chunk.IsList) return false;
    std::unique_ptr<Riff_Base> child;
    size_t index = Index_End;
    Create_Sub(id, child, index);
    if (!child) return false;
    child->Chunk.Id = id;
    child->Rebuild_Body();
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

bool Riff_Base::Write_Node(bool full)
{
    Output_Sink sink(Shared->Output, Shared->Input, Shared->Output.Position(), 0, Unknown);
    const Index_Renderer indexes(*Shared);
    return Write_Tree(*this, full, sink, indexes);
}

namespace {

// The layout half of a save: in place when every fixed chunk keeps its
// position, every byte to write is in memory and few enough of them move;
// else the full layout with new filler room.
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

// The checks that follow the final layout.
void Finish_Plan(Riff& root, const Write_Plan& plan)
{
    Check_First_Riff_Limit(root);
    Index_Renderer(root.Global()).Check_All();

    // The whole tree is walked once without writing, so that a tree that
    // does not add up fails before the first byte is written.
    Output_Sink dry(true);
    if (!Write_Tree(root, !plan.In_Place, dry))
        throw exception_write(plan.In_Place ? Text_Write_In_Place : Text_Write_Temporary);
}

} // namespace

Write_Plan Riff::Plan_Write()
{
    const Write_Plan plan = Lay_Out(*this);
    Finish_Plan(*this, plan);
    return plan;
}

void Riff::Write()
{
    Write_Plan plan = Lay_Out(*this);
    Finish_Plan(*this, plan);
    if (plan.In_Place) {
        if (Write_In_Place(*this, plan.End)) return;
        // No order of the in-place writes keeps the file readable at every
        // moment: the new file is written whole and replaces the old one in
        // one step.
        Prepare_Full_Rewrite(*this, true);
        plan.In_Place = false;
        plan.End = Total_Size();
        Finish_Plan(*this, plan);
    }
    Write_Through_Temporary(*this);
}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// The save itself: the file held and settled, the plan checked before the
// first byte is written, then the tree written in place or through a
// temporary file, and its result proved to read as saved before the file
// name stands for it.
//
// The audio and video data are never touched in place. A save in place only
// rewrites bytes held in memory, holds an exclusive lock while it writes,
// and writes one sector directly or everything under a rollback journal
// that the next save (or --rollback) rolls back (Save_Journal.h; Save.h
// lists the states of a save); a save through the temporary file
// replaces the original in one atomic rename, so at every moment the file
// name refers to either the complete old or the complete new content.
#include "save/Save.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "save/Apply_Patches.h"
#include "save/Read_Back.h"
#include "save/Save_Journal.h"
#include "save/Save_Steps.h"
#include "save/Save_Target.h"
#include "util/Progress.h"
#include "util/Read_Ahead.h"
#include "util/Test_Pause.h"
#include "util/Test_Settings.h"

namespace korvel {

namespace {

const char* const Text_Read_Back = "The new file would not read back with the same streams and values, file is unchanged";
// The size from which a rewritten file's copied bodies keep their place
// within a block whatever the way of the copy.
constexpr uint64_t Aligned_Copy_Least = uint64_t(64) << 20;
// The first read of the file that proves an in-place save: a page.
constexpr size_t Proof_First_Read = 0x1000;

// The one write of a save that changes bytes within one sector of the file
// and not its size: the disk writes it whole or not at all, so it needs no
// journal. False for any other save. `writes` are compared with the file
// as read (`input`): only the bytes that differ count.
bool Single_Sector_Write(Byte_Source& input, const std::vector<Patch>& writes, uint64_t end, Patch& write)
{
    if (end != input.Size()) return false;
    uint64_t first = Unknown, last = 0;
    std::string old;
    for (const Patch& patch : writes) {
        old.assign(patch.Bytes.size(), '\0');
        if (!input.Seek(patch.Position) || (!old.empty() && input.Read(&old[0], old.size()) != old.size()))
            return false;
        for (size_t i = 0; i < old.size(); ++i) {
            if (old[i] == patch.Bytes[i]) continue;
            first = std::min(first, patch.Position + i);
            last = std::max(last, patch.Position + i);
        }
    }
    if (first == Unknown) {
        write = {0, std::string()};
        return true;
    }
    if (first / Sector != last / Sector) return false;
    write.Position = first;
    for (const Patch& patch : writes)
        if (patch.Position <= first && last < patch.Position + patch.Bytes.size())
            write.Bytes = patch.Bytes.substr(size_t(first - patch.Position), size_t(last - first + 1));
    // The changed bytes lie in two patches: the sector as the save leaves it.
    if (write.Bytes.empty()) {
        Patched_View after(input, writes, end);
        write.Bytes.assign(size_t(last - first + 1), '\0');
        if (!after.Seek(first) || after.Read(&write.Bytes[0], write.Bytes.size()) != write.Bytes.size()) return false;
    }
    return true;
}

// The save in place: one write within one sector directly, anything else
// (several chunks, a size that changes, blocks inserted into the file to
// make room, Save_Layout::Insert_At) through the rollback journal
// (Save_Journal.h): a crash between two writes, or within a write that
// spans sectors, would leave a file that is neither the old nor the new
// one. With blocks inserted, the layout's positions are those of the file
// with them in, and the file reads through a view that shows them. False,
// with nothing written and the input still open, when the result would not
// read as saved, the journal cannot be made or the blocks not inserted.
bool Write_In_Place(Save_Session& g, const Save_Layout& layout)
{
    const Riff& root = g.Tree;
    const uint64_t end = layout.End;
    std::vector<Patch> writes;
    Output_Sink recorder(writes);
    if (Write_Tree(root, layout, false, recorder) != Write_Result::Written) throw exception_write(Text_Write_In_Place);
    const Journal_Insert insert{layout.Insert_At, layout.Insert_Size};
    // The file as the last step leaves it must read as saved before the
    // first byte of it is written; else the layout of a full rewrite gets
    // its chance, proved in its turn.
    // Its headers come from the input in a few large reads, not one small
    // read for each field; the patches hold most of the head of the file,
    // and what is left of it is read in blocks that start small and grow
    // while the reads go on in order, not a megabyte of movie data first.
    Read_Ahead input(g.Input, Proof_First_Read);
    Inserted_View grown(input, insert.At, insert.Size);
    Patched_View result(grown, writes, end);
    const std::unique_ptr<Riff> image = Read_Image(root.Global(), result, end);
    if (!image || !Reads_As_Saved(root, g.Values, layout, image->Global())) return false;
    Patch single;
    const bool direct = insert.Size == 0 && !Test_Save_Setting(Save_Journal)
                        && Single_Sector_Write(g.Input, writes, end, single);
    if (!direct) return Run_Journaled(g, writes, end, insert);

    g.Input.Close();
    Open_In_Place(g);
    Patch_Order plan;
    plan.Old_End = end;
    plan.End = end;
    if (!single.Bytes.empty()) plan.Steps.push_back(std::move(single));
    bool untouched = true;
    if (!Apply_Patches(g.Output, plan, untouched)) Fail_In_Place(g, untouched);
    Test_Pause(Pause_In_Place_Written);
    Confirm_In_Place(g);
    g.Input.Close();
    g.Output.Close();
    return true;
}

// The checks that follow the final layout.
void Finish_Plan(const Riff& root, const Save_Layout& plan);

// Whether the file system of the new file shares storage with the input:
// one block of the input is cloned into the empty file and cut off again.
bool Clones(File& output, File& input, uint64_t block)
{
    if (block == Unknown || input.Size() == Unknown || input.Size() < block) return false;
    if (output.Clone_Range(input, 0, 0, block) != File::Copy_Result::Done) return false;
    return output.Seek(0) && output.Set_End();
}

// How the bodies are copied, and the layout that suits it: where the file
// system clones, the bodies keep their place within a block, so that the
// blocks between their edges are shared. A large file is laid out so even
// where its data is copied: a body that keeps its place within the page is
// copied page for page, which takes a fifth less time than a copy a few
// bytes off. A small file keeps the layout as planned, its copy too short
// for the difference to tell.
Copy_Ways Choose_Copy(Save_Session& g, Save_Layout& plan)
{
    const Riff& root = g.Tree;
    Copy_Ways ways;
    ways.Kernel = !Test_Save_Setting(Save_No_Kernel_Copy);
    ways.Block = g.Output.Block_Size();
    ways.Clone = !Test_Save_Setting(Save_No_Clone) && Clones(g.Output, g.Input, ways.Block);
    if (!ways.Clone && (g.File_Size == Unknown || g.File_Size < Aligned_Copy_Least)) return ways;
    try {
        Save_Layout aligned = Full_Plan(root, plan.Reserved, plan.Moved, ways.Block);
        Finish_Plan(root, aligned);
        plan = std::move(aligned);
    } catch (const std::exception&) {
        // The room for the alignment is not there (the size limit of the
        // first RIFF list): the layout as planned, its edges copied.
    }
    return ways;
}

// Shows a save's copy on the display while it lasts.
class Save_Shown {
public:
    Save_Shown(Save_Meter* meter, const Riff& root, const Save_Layout& plan) : Meter(meter)
    {
        if (!Meter) return;
        Output_Sink dry(true);
        if (Write_Tree(root, plan, true, dry) == Write_Result::Written) Meter->Begin(dry.Copied());
    }
    ~Save_Shown()
    {
        if (Meter) Meter->End();
    }
    Save_Shown(const Save_Shown&) = delete;
    Save_Shown& operator=(const Save_Shown&) = delete;

private:
    Save_Meter* Meter;
};

void Write_Through_Temporary(Save_Session& g, Save_Layout plan)
{
    const Riff& root = g.Tree;
    Temporary_Output temporary(g);
    std::unique_ptr<Save_Shown> shown;
    Write_Result written = Write_Result::Inconsistent;
    try {
        const Copy_Ways ways = Choose_Copy(g, plan);
        shown = std::make_unique<Save_Shown>(g.Progress, root, plan);
        Output_Sink sink(g.Output, g.Input, 0, 0, Unknown, ways);
        if (g.Progress) sink.Set_Meter(&g.Progress->Done);
        written = Write_Tree(root, plan, true, sink);
    } catch (const exception_write&) {
        // A file cut or written while it was copied reads short or
        // inconsistent: that is no damage of the file, and the partial copy
        // is worth nothing.
        if (!temporary.Original_Unchanged()) temporary.Fail_Changed();
        temporary.Abandon();
        throw;
    }
    if (written != Write_Result::Written && !temporary.Original_Unchanged()) temporary.Fail_Changed();
    // Both failures give the one message: a tree that does not add up is
    // caught by the dry run before, so what fails here is the disk.
    if (written != Write_Result::Written) temporary.Fail(Text_Write_Temporary);
    // The new file stands for the original only once it reads as saved.
    File result;
    if (!result.Open(temporary.Path(), File::Mode::Read)) temporary.Fail(Text_Read_Back);
    const std::unique_ptr<Riff> image = Read_Image(root.Global(), result, result.Size());
    result.Close();
    if (!image || !Reads_As_Saved(root, g.Values, plan, image->Global())) temporary.Fail(Text_Read_Back);
    temporary.Commit();
}

// The checks that follow the final layout.
void Finish_Plan(const Riff& root, const Save_Layout& plan)
{
    Check_First_Riff_Limit(plan);
    root.Global().Model->Renderer(plan.New_Offsets)->Check_All();

    // The whole tree is walked once without writing, so that a tree that
    // does not add up fails before the first byte is written.
    Output_Sink dry(true);
    if (Write_Tree(root, plan, !plan.In_Place, dry) != Write_Result::Written)
        throw exception_write(plan.In_Place ? Text_Write_In_Place : Text_Write_Temporary);
}

} // namespace

Save_Layout Plan_Save(const Riff& tree, uint64_t insert_block)
{
    const Save_Layout plan = Lay_Out(tree, insert_block);
    Finish_Plan(tree, plan);
    return plan;
}

Save_Session::Save_Session(Riff& tree, const Field_Values& values, const File_Identity& read, bool through_journal,
                           Save_Meter* progress, Old_Temporaries* leftovers)
    : Tree(tree), Values(values), File_Name(tree.Global().File_Name), File_Size(tree.Global().File_Size), Identity(read),
      Progress(progress), Leftovers(leftovers), Read_Through_Journal(through_journal)
{
}

Save_Session::~Save_Session()
{
    Output.Close();
    Input.Close();
}

void Save_Session::Tell(bool is_error, const std::string& text) { Messages.push_back({is_error, text}); }

bool Save_Session::Settle(bool* acted)
{
    const Journal_Recovery recovery = Settle_Journal(*this);
    if (acted) *acted = !recovery.Information.empty() || !recovery.Error.empty();
    if (!recovery.Information.empty()) Tell(false, recovery.Information);
    if (!recovery.Error.empty()) Tell(true, recovery.Error);
    if (recovery.May_Read) Read_Through_Journal = false;
    return recovery.May_Read;
}

bool Save_Session::Save()
{
    Test_Pause(Pause_Before_Save);
    if (!Input.Open(File_Name, File::Mode::Read)) {
        // The file may well be there: the process may have no handle left.
        const File::Failure why = Input.Open_Failure();
        Tell(true, std::string("File does not exist anymore")
                       + (why == File::Failure::Not_Found ? ""
                                                          : std::string(", or can not be opened now (")
                                                                + Failure_Text(why) + ")"));
        return false;
    }

    // From here to the end of the write the file is locked for this save.
    // Leftover temporary files go first; what cannot be deleted (a folder,
    // a file in a read-only folder) stops the save before the AVI file is
    // touched.
    try {
        Hold_Target(*this);
        if (!Settle(nullptr)) {
            Input.Close();
            Release_Target(*this);
            return false;
        }
        if (!Remove_Old_Temporaries(*this)) {
            Input.Close();
            Release_Target(*this);
            Tell(true, "Old temporary file can't be deleted");
            return false;
        }
        Write();
    } catch (const std::exception& e) {
        Input.Close();
        Output.Close();
        Release_Target(*this);
        Tell(true, e.what());
        return false;
    }
    Input.Close();
    Output.Close();
    Release_Target(*this);
    return true;
}

bool Save_Session::Roll_Back(bool& acted)
{
    acted = false;
    bool settled = false;
    try {
        Hold_Target(*this);
        settled = Settle(&acted);
    } catch (const std::exception& e) {
        Tell(true, e.what());
    }
    Release_Target(*this);
    return settled;
}

void Save_Session::Write()
{
    const uint64_t block = Test_Save_Setting(Save_No_Insert) ? 0 : Input.Block_Size();
    Save_Layout plan = Plan_Save(Tree, block == Unknown ? 0 : block);
    if (plan.In_Place) {
        if (!Test_Save_Setting(Save_Full_Rewrite) && Write_In_Place(*this, plan)) return;
        // The in-place result would not read as saved, or its journal
        // cannot be made: the new file is written whole and replaces the
        // old one in one step.
        plan = Full_Plan(Tree, true, plan.Moved);
        Finish_Plan(Tree, plan);
    }
    Write_Through_Temporary(*this, plan);
}

} // namespace korvel

// The rollback journal: its bytes, the journaled save, and the rollback at
// the next opening.
#include "riff/Save_Journal.h"

#include <algorithm>
#include <cstring>

#include "riff/Riff_Commit.h"
#include "riff/Riff_Exceptions.h"
#include "riff/Save_Target.h"
#include "util/Digest.h"
#include "util/Interrupt_Cleanup.h"
#include "util/Read_Ahead.h"
#include "util/Test_Pause.h"

namespace korvel {

namespace {

const char Magic[8] = {'K', 'O', 'R', 'V', 'J', 'R', 'N', 'L'};
constexpr uint32_t Version = 1;
// Magic, version, range count, identity and old size, the inserted block.
constexpr size_t Header_Size = 8 + 4 + 4 + 3 * 8 + 2 * 8;
constexpr size_t Range_Header_Size = 2 * 8;
constexpr size_t Digest_Size = 16;
// The old bytes are held in memory while they are written; a save that
// would change more goes through the temporary file.
constexpr uint64_t Most_Old_Bytes = 0x4000000;

const char* const Text_Journal_In_Way =
    "Can not write input file, file is unchanged, the journal of another save is in the way";

void Put_U32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out += char(uint8_t(value >> (8 * i)));
}

void Put_U64(std::string& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) out += char(uint8_t(value >> (8 * i)));
}

// Reads little-endian numbers from a journal, each checked against what is
// left of it.
struct Journal_Reader {
    const std::string& Bytes;
    size_t At = 0;
    size_t End;

    bool Take(size_t n, uint64_t& value)
    {
        if (End - At < n) return false;
        value = 0;
        for (size_t i = 0; i < n; ++i) value |= uint64_t(uint8_t(Bytes[At + i])) << (8 * i);
        At += n;
        return true;
    }
};

std::string Journal_Digest(const std::string& bytes, size_t size)
{
    return Digest_Of(Hash_Algorithm::Md5, bytes.data(), size);
}

// The old bytes of every range the save writes, as the file reads just
// before the writes (`before`, `size` bytes), and of the tail that a
// shrinking save cuts off. Bytes past `size` need none: the cut to the
// old size takes them away; nor do those of the inserted block, which the
// rollback collapses (its zeros would make the journal as large as the
// block, to be written and flushed for nothing).
bool Collect_Old_Bytes(Byte_Source& before, uint64_t size, const Journal_Insert& insert,
                       const std::vector<Patch>& writes, uint64_t end, std::vector<Journal_Range>& ranges)
{
    uint64_t total = 0;
    auto keep_part = [&](uint64_t from, uint64_t to) {
        to = std::min(to, size);
        if (from >= to) return true;
        if (to - from > Most_Old_Bytes - total) return false;
        total += to - from;
        Journal_Range range;
        range.Position = from;
        range.Old.assign(size_t(to - from), '\0');
        if (!before.Seek(from) || before.Read(&range.Old[0], range.Old.size()) != range.Old.size()) return false;
        ranges.push_back(std::move(range));
        return true;
    };
    auto keep = [&](uint64_t from, uint64_t to) {
        const uint64_t block_end = insert.At + insert.Size;
        if (insert.Size == 0 || to <= insert.At || from >= block_end) return keep_part(from, to);
        return keep_part(from, insert.At) && keep_part(block_end, to);
    };
    for (const Patch& write : writes)
        if (!keep(write.Position, write.Position + write.Bytes.size())) return false;
    return end >= size || keep(end, size);
}

bool Cut(File& file, uint64_t size) { return file.Seek(size) && file.Set_End(); }

// Creates the journal, exclusively, and flushes it and its folder. False,
// with no journal left, when that fails; throws when a journal is there
// already (a rollback that could not be done, or another save's).
bool Write_Journal(const std::string& name, const Journal_Content& content)
{
    File journal;
    if (!journal.Open(name, File::Mode::Create_Private)) {
        if (journal.Open_Failure() == File::Failure::Exists) throw exception_write(Text_Journal_In_Way);
        return false;
    }
    const std::string bytes = Encode_Journal(content);
    const bool written = journal.Write(bytes.data(), bytes.size()) == bytes.size() && journal.Sync();
    journal.Close();
    if (written && Sync_Folder(Folder_Of(name))) return true;
    Delete_File(name);
    return false;
}

bool Remove_Journal(const std::string& name) { return Delete_File(name) && Sync_Folder(Folder_Of(name)); }

// After a failed write of a journaled save: the file restored now, or at
// the next opening when even that fails.
[[noreturn]] void Fail_Journaled(Riff_Global& g, const Journal_Content& content, const std::string& name)
{
    const bool restored = Restore_From_Journal(g.Output, content) && Remove_Journal(name);
    Fail_In_Place(g, restored);
}

// The refusals and notes of an opening that finds a journal, each with the
// journal's name at the end.
enum class Found {
    Rolled_Back,
    Torn_Removed,
    Locked,
    Other_File,
    Not_Writable,
    Unreadable,
    Not_Removed,
    Failed
};

struct Found_Text {
    Found What;
    bool May_Read;
    const char* Text;
};

const Found_Text Found_Texts[] = {
    {Found::Rolled_Back, true, "rolled back an interrupted save, the file is as it was before that save (journal "},
    {Found::Torn_Removed, true,
     "removed the incomplete journal of a save interrupted before it wrote to the file, the file is as it was "
     "(journal "},
    {Found::Locked, false, "Can not read input file, another process is saving the file (journal "},
    {Found::Other_File, false,
     "Can not read input file, the journal of an interrupted save next to it was written for another file; "
     "move or remove the journal to read this file (journal "},
    {Found::Not_Writable, false,
     "Can not read input file, an interrupted save must be rolled back first but the file can not be written "
     "(journal "},
    {Found::Unreadable, false, "Can not read input file, the journal of an interrupted save can not be read (journal "},
    {Found::Not_Removed, false,
     "Can not read input file, the incomplete journal of an interrupted save can not be removed (journal "},
    {Found::Failed, false,
     "Can not read input file, the interrupted save can not be rolled back, file may be CORRUPTED (journal "},
};

Journal_Recovery Recovery(Found what, const std::string& journal)
{
    Journal_Recovery recovery;
    for (const Found_Text& found : Found_Texts) {
        if (found.What != what) continue;
        recovery.May_Read = found.May_Read;
        (found.May_Read ? recovery.Information : recovery.Error) = found.Text + journal + ")";
    }
    return recovery;
}

bool Read_Whole(const std::string& name, std::string& bytes, bool& missing)
{
    File journal;
    missing = false;
    if (!journal.Open(name, File::Mode::Read)) {
        missing = journal.Open_Failure() == File::Failure::Not_Found;
        return false;
    }
    const uint64_t size = journal.Size();
    if (size == Unknown || size > 2 * Most_Old_Bytes) return false;
    bytes.assign(size_t(size), '\0');
    return size == 0 || journal.Read(&bytes[0], bytes.size()) == bytes.size();
}

} // namespace

std::string Encode_Journal(const Journal_Content& content)
{
    std::string out(Magic, sizeof Magic);
    Put_U32(out, Version);
    Put_U32(out, uint32_t(content.Ranges.size()));
    Put_U64(out, content.Device);
    Put_U64(out, content.Node);
    Put_U64(out, content.Old_Size);
    Put_U64(out, content.Insert.At);
    Put_U64(out, content.Insert.Size);
    for (const Journal_Range& range : content.Ranges) {
        Put_U64(out, range.Position);
        Put_U64(out, range.Old.size());
        out += range.Old;
    }
    out += Journal_Digest(out, out.size());
    return out;
}

bool Decode_Journal(const std::string& bytes, Journal_Content& content)
{
    if (bytes.size() < Header_Size + Digest_Size) return false;
    const size_t body = bytes.size() - Digest_Size;
    const std::string digest = Journal_Digest(bytes, body);
    if (std::memcmp(digest.data(), bytes.data() + body, Digest_Size) != 0) return false;
    if (bytes.compare(0, sizeof Magic, Magic, sizeof Magic) != 0) return false;
    Journal_Reader in{bytes, sizeof Magic, body};
    uint64_t version = 0, count = 0;
    if (!in.Take(4, version) || version != Version || !in.Take(4, count)) return false;
    Journal_Content read;
    if (!in.Take(8, read.Device) || !in.Take(8, read.Node) || !in.Take(8, read.Old_Size)
        || !in.Take(8, read.Insert.At) || !in.Take(8, read.Insert.Size))
        return false;
    if (count > (body - in.At) / Range_Header_Size) return false;
    for (uint64_t i = 0; i < count; ++i) {
        Journal_Range range;
        uint64_t length = 0;
        if (!in.Take(8, range.Position) || !in.Take(8, length) || length > body - in.At) return false;
        range.Old = bytes.substr(in.At, size_t(length));
        in.At += size_t(length);
        read.Ranges.push_back(std::move(range));
    }
    if (in.At != body) return false;
    content = std::move(read);
    return true;
}

bool Restore_From_Journal(File& file, const Journal_Content& content)
{
    const uint64_t size = file.Size();
    if (size == Unknown) return false;
    const uint64_t grown = content.Old_Size + content.Insert.Size;
    // Below that size, the block was never inserted or is collapsed
    // already: the ranges, written only after the insert, are not there.
    const bool inserted = content.Insert.Size != 0 && size >= grown;
    if (content.Insert.Size == 0 || inserted) {
        if (inserted && !Cut(file, grown)) return false;
        for (const Journal_Range& range : content.Ranges)
            if (!file.Seek(range.Position) || file.Write(range.Old.data(), range.Old.size()) != range.Old.size())
                return false;
        // The restored bytes are on the disk before the collapse makes the
        // file's size tell that the block is gone.
        if (inserted && (!file.Sync() || file.Collapse_Range(content.Insert.At, content.Insert.Size) != File::Range_Result::Done))
            return false;
    }
    return Cut(file, content.Old_Size) && file.Sync();
}

bool Run_Journaled(Riff_Global& g, const std::vector<Patch>& writes, uint64_t end, const Journal_Insert& insert)
{
    const uint64_t old_size = g.File_Size;
    if (old_size == Unknown || insert.At > old_size || insert.Size > Unknown - old_size) return false;
    const uint64_t grown = old_size + insert.Size;
    if (insert.Size && end < grown) return false;

    Open_In_Place(g);
    const File_Identity identity = g.Output.Identity();
    Journal_Content content;
    content.Device = identity.Device;
    content.Node = identity.Node;
    content.Old_Size = old_size;
    content.Insert = insert;
    // Read under the lock, from the file checked to be the one read.
    Inserted_View before(g.Output, insert.At, insert.Size);
    const std::string name = g.Target_Name + Journal_Suffix;
    // An interrupt between the journal's creation and its removal would
    // leave a half-saved file for every other program to read until the
    // next run rolls it back: it waits until the save is done or undone.
    const Interrupt_Hold interrupts;
    if (!identity.Known || !Collect_Old_Bytes(before, grown, insert, writes, end, content.Ranges)
        || !Write_Journal(name, content)) {
        g.Output.Close();
        return false;
    }
    Test_Pause(Pause_Journal_Written);

    if (insert.Size && g.Output.Insert_Range(insert.At, insert.Size) != File::Range_Result::Done) {
        // Nothing was written: the file is the old one.
        Remove_Journal(name);
        g.Output.Close();
        return false;
    }
    g.Input.Close();
    // Inserting drops the cached pages behind the block: the pages that the
    // writes cover in part are read back at once rather than one by one,
    // and the head of the file, which the opening after the save reads
    // first, while the file is flushed.
    if (insert.Size) {
        for (const Patch& write : writes)
            if (write.Position >= insert.At) g.Output.Expect_Reads(write.Position, write.Bytes.size());
        g.Output.Expect_Reads(0, Read_Ahead_Block);
    }
    Patch_Order plan;
    plan.Old_End = grown;
    plan.End = end;
    plan.Steps = writes;
    // The journal stands for every state in between: no order to keep.
    plan.Ordered = false;
    bool untouched = true;
    if (!Apply_Patches(g.Output, plan, untouched)) Fail_Journaled(g, content, name);
    Test_Pause(Pause_Journal_Writes_Done);
    // A journal left behind would take the save back at the next opening.
    if (!Remove_Journal(name)) Fail_Journaled(g, content, name);
    Confirm_In_Place(g);
    g.Output.Close();
    return true;
}

bool Journal_May_Exist(const std::string& file_name, bool name_is_link)
{
    // Nearly every file has no journal. Unless the name itself is a link, the
    // name as given finds the journal next to the file as surely as the
    // resolved one, in one look instead of one for each folder on the way.
    return name_is_link || Exists(file_name + Journal_Suffix);
}

Journal_Recovery Recover_Interrupted_Save(const std::string& file_name)
{
    if (!Journal_May_Exist(file_name, Is_Link(file_name))) return {};
    const std::string target = Resolved_Path(file_name);
    const std::string name = target + Journal_Suffix;
    if (!Exists(name)) return {};
    const std::string& shown = name;

    File file;
    if (!file.Open(target, File::Mode::Write_Existing)) {
        // A missing file is reported by the opening itself.
        if (file.Open_Failure() == File::Failure::Not_Found) return {};
        return Recovery(Found::Not_Writable, shown);
    }
    if (!file.Try_Lock()) return Recovery(Found::Locked, shown);
    std::string bytes;
    bool missing = false;
    if (!Read_Whole(name, bytes, missing)) {
        // Removed since it was seen: the save it belonged to has completed.
        if (missing) return {};
        return Recovery(Found::Unreadable, shown);
    }
    Journal_Content content;
    if (!Decode_Journal(bytes, content))
        return Recovery(Remove_Journal(name) ? Found::Torn_Removed : Found::Not_Removed, shown);
    const File_Identity identity = file.Identity();
    if (!identity.Known || identity.Device != content.Device || identity.Node != content.Node)
        return Recovery(Found::Other_File, shown);
    if (!Restore_From_Journal(file, content) || !Remove_Journal(name)) return Recovery(Found::Failed, shown);
    return Recovery(Found::Rolled_Back, shown);
}

} // namespace korvel

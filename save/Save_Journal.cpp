// SPDX-License-Identifier: Apache-2.0
// The rollback journal: its bytes, the journaled save, and what a later run
// does with a journal it finds.
#include "save/Save_Journal.h"

#include <algorithm>
#include <cstring>

#include "riff/Riff_Exceptions.h"
#include "save/Apply_Patches.h"
#include "save/Save.h"
#include "save/Save_Target.h"
#include "util/Digest.h"
#include "util/Interrupt_Cleanup.h"
#include "util/Read_Ahead.h"
#include "util/Test_Pause.h"
#include "util/Text.h"

namespace korvel {

namespace {

const char Magic[8] = {'K', 'O', 'R', 'V', 'J', 'R', 'N', 'L'};
constexpr uint32_t Version = 2;
constexpr uint32_t Old_Version = 1;
// Magic, version, range count, identity, sizes, the inserted block, the
// two probes.
constexpr size_t Header_Size = 8 + 4 + 4 + 2 * 8 + 2 * 8 + 2 * 8 + 2 * (2 * 8 + 16);
constexpr size_t Range_Header_Size = 3 * 8;
constexpr size_t Digest_Size = 16;
constexpr size_t Piece_Sum_Size = 8;
// The old bytes are held in memory while they are written; a save that
// would change more goes through the temporary file.
constexpr uint64_t Most_Old_Bytes = 0x4000000;
// No journal of this program is larger: the old bytes, a sum for each
// sector of them and a header for each range.
constexpr uint64_t Most_Journal_Bytes = Most_Old_Bytes + Most_Old_Bytes / 32 + 0x100000;
// The bytes behind the insert point and at the file's end that tell where
// the data stand.
constexpr uint64_t Probe_Bytes = 4096;
// "RIFF", its size, "AVI ".
constexpr uint64_t Least_File_Size = 12;

const char* const Text_Journal_In_Way =
    "Can not write input file, file is unchanged, the journal of another save is in the way";
const char* const Text_Hard_Links =
    "Can not write input file, file is unchanged, file has more than one hard link (a save of it in place "
    "needs a journal that its other names would not find)";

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
    bool Take_Bytes(uint64_t n, std::string& value)
    {
        if (End - At < n) return false;
        value = Bytes.substr(At, size_t(n));
        At += size_t(n);
        return true;
    }
};

std::string Sum_Of(const char* bytes, size_t size, size_t keep = Digest_Size)
{
    return Digest_Of(Hash_Algorithm::Md5, bytes, size).substr(0, keep);
}

// The pieces a range is checked in: cut at each multiple of the sector
// size in the file, and at `end` (the new size), so that each piece is
// written whole or not at all and lies wholly below or above the new size.
template <typename Each>
void For_Each_Piece(uint64_t position, uint64_t length, uint64_t end, Each each)
{
    for (uint64_t at = position; at < position + length;) {
        uint64_t next = std::min(position + length, (at / Sector + 1) * Sector);
        if (at < end && next > end) next = end;
        each(at, next - at);
        at = next;
    }
}

bool Read_At(Byte_Source& source, uint64_t at, std::string& bytes, uint64_t n)
{
    bytes.assign(size_t(n), '\0');
    return source.Seek(at) && (n == 0 || source.Read(&bytes[0], bytes.size()) == bytes.size());
}

bool Probe_At(Byte_Source& file, uint64_t at, const Journal_Probe& probe)
{
    std::string bytes;
    const uint64_t size = file.Size();
    if (size == Unknown || at > size || size - at < probe.Length) return false;
    return Read_At(file, at, bytes, probe.Length) && Sum_Of(bytes.data(), bytes.size()) == probe.Sum;
}

// The first (or, `from_end`, the last) run of the old file's bytes at or
// behind the insert point that no write covers once the block is in, at
// most Probe_Bytes long: such bytes hold their old content in every state
// of the save. False when the writes cover them all.
bool Unwritten_Window(const std::vector<Patch>& writes, const Journal_Insert& insert, uint64_t old_size,
                      bool from_end, uint64_t& at, uint64_t& length)
{
    // The written parts behind the block, in the old file's positions.
    std::vector<std::pair<uint64_t, uint64_t>> written;
    const uint64_t block_end = insert.At + insert.Size;
    for (const Patch& write : writes) {
        const uint64_t write_end = write.Position + write.Bytes.size();
        if (write_end <= block_end) continue;
        written.push_back({std::max(write.Position, block_end) - insert.Size, write_end - insert.Size});
    }
    std::sort(written.begin(), written.end());
    std::vector<std::pair<uint64_t, uint64_t>> free;
    uint64_t from = insert.At;
    for (const auto& [start, end] : written) {
        if (start > from) free.push_back({from, std::min(start, old_size)});
        from = std::max(from, end);
        if (from >= old_size) break;
    }
    if (from < old_size) free.push_back({from, old_size});
    while (!free.empty() && free.back().first >= free.back().second) free.pop_back();
    if (free.empty()) return false;
    const auto& [start, end] = from_end ? free.back() : free.front();
    length = std::min(Probe_Bytes, end - start);
    at = from_end ? end - length : start;
    return true;
}

bool Make_Probe(Byte_Source& old_file, const std::vector<Patch>& writes, const Journal_Insert& insert,
                uint64_t old_size, bool from_end, Journal_Probe& probe)
{
    std::string bytes;
    uint64_t at = 0, length = 0;
    if (!Unwritten_Window(writes, insert, old_size, from_end, at, length) || !Read_At(old_file, at, bytes, length))
        return false;
    probe.Offset = at;
    probe.Length = length;
    probe.Sum = Sum_Of(bytes.data(), bytes.size());
    return true;
}

// A file of that size already is left alone: a collapse gives the file
// its old size itself, and a cut after it would be a change of its own for
// a power cut to keep without the collapse.
bool Cut(File& file, uint64_t size) { return file.Size() == size || (file.Seek(size) && file.Set_End()); }

// The hole of an insert that XFS did not finish (the extents behind `hole`
// moved by the block, those in front of it not yet), or of a collapse it
// did not finish: only when the file has its grown size, the hole lies
// between the insert point and the old end and reads as zeros, and the file
// read without it holds the old bytes of every probe and range. Nothing is
// written before the insert is on the disk, and a rollback collapses only
// once it has put the old bytes back.
bool Hole_Of_Unfinished_Shift(Byte_Source& file, const Journal_Content& content, uint64_t hole)
{
    const Journal_Insert& insert = content.Insert;
    if (hole == Unknown || hole <= insert.At || hole >= content.Old_Size
        || file.Size() != content.Old_Size + insert.Size)
        return false;
    std::string bytes;
    for (uint64_t done = 0; done < insert.Size; done += bytes.size()) {
        if (!Read_At(file, hole + done, bytes, std::min<uint64_t>(insert.Size - done, Probe_Bytes))
            || bytes.find_first_not_of('\0') != std::string::npos)
            return false;
    }
    Collapsed_View without(file, hole, insert.Size, content.Old_Size);
    if (!Probe_At(without, content.Head.Offset, content.Head) || !Probe_At(without, content.Tail.Offset, content.Tail))
        return false;
    for (const Journal_Range& range : content.Ranges) {
        // In the old file's positions: in front of the block or behind it.
        const uint64_t at = range.Position < insert.At ? range.Position : range.Position - insert.Size;
        if (!Read_At(without, at, bytes, range.Old.size()) || bytes != range.Old) return false;
    }
    return true;
}

// Where the first hole behind the insert point of `content` starts, for
// Check_Journal.
uint64_t Hole_Behind_Insert(File& file, const Journal_Content& content)
{
    return content.Insert.Size ? file.Next_Hole(content.Insert.At) : Unknown;
}

// Equal bytes between two changed runs that are still written with them:
// fewer ranges, each with its header in the journal.
constexpr size_t Least_Gap = 64;

// The old and the new bytes of a write side by side, looked through a word
// at a time: a write may hold a comment of megabytes, or an index.
class Byte_Runs {
public:
    // `old` holds the first `inside` bytes; from there on every byte is new.
    Byte_Runs(const char* old, const char* now, size_t inside, size_t n) : Old(old), Now(now), Inside(inside), N(n) {}

    // The first position from `i` on whose byte changes, or n.
    size_t Next_Different(size_t i) const
    {
        for (; i + 8 <= Inside; i += 8)
            if (Word(Old, i) != Word(Now, i)) break;
        for (; i < Inside; ++i)
            if (Old[i] != Now[i]) return i;
        return std::min(i, N);
    }
    // The first position from `i` on whose byte stays, or n.
    size_t Next_Equal(size_t i) const
    {
        constexpr uint64_t Ones = 0x0101010101010101, Highs = 0x8080808080808080;
        for (; i + 8 <= Inside; i += 8) {
            // A zero byte in the difference is a byte that stays.
            const uint64_t x = Word(Old, i) ^ Word(Now, i);
            if ((x - Ones) & ~x & Highs) break;
        }
        for (; i < Inside; ++i)
            if (Old[i] == Now[i]) return i;
        return N;
    }

private:
    static uint64_t Word(const char* bytes, size_t at)
    {
        uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        return word;
    }

    const char* Old;
    const char* Now;
    size_t Inside;
    size_t N;
};

} // namespace

bool Changed_Parts(Byte_Source& before, uint64_t size, const std::vector<Patch>& writes, std::vector<Patch>& parts)
{
    std::string old;
    for (const Patch& write : writes) {
        const size_t n = write.Bytes.size();
        const size_t inside = write.Position < size ? size_t(std::min<uint64_t>(n, size - write.Position)) : 0;
        if (!Read_At(before, write.Position, old, inside)) return false;
        // Past the old end every byte is new.
        const Byte_Runs runs(old.data(), write.Bytes.data(), inside, n);
        size_t i = runs.Next_Different(0);
        while (i < n) {
            // A changed run goes on over gaps of fewer equal bytes than
            // Least_Gap, and ends behind its last changed byte.
            size_t end = runs.Next_Equal(i);
            while (end < n) {
                const size_t next = runs.Next_Different(end);
                if (next == n || next - end >= Least_Gap) break;
                end = runs.Next_Equal(next);
            }
            parts.push_back({write.Position + i, write.Bytes.substr(i, end - i)});
            i = end < n ? runs.Next_Different(end) : n;
        }
    }
    return true;
}

namespace {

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
// the next run when even that fails.
[[noreturn]] void Fail_Journaled(Save_Session& g, const Journal_Content& content, const std::string& name)
{
    const bool restored = Restore_From_Journal(g.Output, content) && Remove_Journal(name);
    Fail_In_Place(g, restored);
}

// The lines of a run that finds a journal, each with the journal's name at
// the end.
enum class Found {
    Pending,
    Torn_Seen,
    Rolled_Back,
    Torn_Removed,
    Locked,
    Refused_Read,
    Refused_Save,
    Changed,
    Not_Removed,
    Failed
};

struct Found_Text {
    Found What;
    bool May_Read;
    const char* Text;
};

const Found_Text Found_Texts[] = {
    {Found::Pending, true,
     "an interrupted save is to be rolled back, the file is reported as the rollback will leave it; the next save "
     "of the file or --rollback does it (journal "},
    {Found::Torn_Seen, true,
     "the incomplete journal of a save interrupted before it wrote to the file is next to it, the file is as it "
     "was; the next save of the file or --rollback removes it (journal "},
    {Found::Rolled_Back, true, "rolled back an interrupted save, the file is as it was before that save (journal "},
    {Found::Torn_Removed, true,
     "removed the incomplete journal of a save interrupted before it wrote to the file, the file is as it was "
     "(journal "},
    {Found::Locked, false, "Can not read input file, another process is saving the file (journal "},
    {Found::Refused_Read, true, "The journal of an interrupted save is not applied, "},
    {Found::Refused_Save, false, "Can not write input file, file is unchanged, the journal of an interrupted save is not applied, "},
    {Found::Changed, false, "Can not open input file in read/write mode, file changed since it was read (journal "},
    {Found::Not_Removed, false,
     "Can not write input file, file is unchanged, the incomplete journal of an interrupted save can not be removed "
     "(journal "},
    {Found::Failed, false,
     "Can not write input file, the interrupted save can not be rolled back, file may be CORRUPTED (journal "},
};

// `detail`: for a journal not applied, why, and what to do.
Journal_Recovery Recovery(Found what, const std::string& journal, const std::string& detail = std::string())
{
    Journal_Recovery recovery;
    for (const Found_Text& found : Found_Texts) {
        if (found.What != what) continue;
        recovery.May_Read = found.May_Read;
        const std::string line = found.Text + detail + journal + ")";
        // A journal not applied is an error of the run even when the file is
        // read: the user must look at it.
        (found.May_Read && what != Found::Refused_Read ? recovery.Information : recovery.Error) = line;
    }
    return recovery;
}

// What a journal that is not applied says: why, what to do, its owner.
std::string Refusal(const std::string& why, const File_Identity& journal)
{
    const std::string owner = journal.Known ? "owner user " + Format_Unsigned(journal.Owner) : "owner unknown";
    return "the journal " + why
           + "; the file is reported as it is and not saved while the journal is there: check the file, then move or "
             "remove the journal ("
           + owner + ", journal ";
}

// A journal next to the file, opened without following a link or waiting
// for a pipe's writer, and checked through that descriptor.
struct Journal_Look {
    enum class Is {
        Missing,
        Refused,
        Torn,
        Whole
    } What = Is::Missing;
    File_Identity Identity;
    std::string Why;
    Journal_Content Content;
};

Journal_Look Look_At_Journal(const std::string& name, const File_Identity& of_file)
{
    Journal_Look look;
    File journal;
    if (!journal.Open(name, File::Mode::Read_Untrusted)) {
        if (journal.Open_Failure() == File::Failure::Not_Found) return look;
        look.What = Journal_Look::Is::Refused;
        // Only for the message: what the entry is, without following it.
        look.Identity = Entry_Identity(name);
        look.Why = Is_Link(name)     ? "is a symbolic link"
                   : Is_Folder(name) ? "is not a regular file"
                                     : "can not be opened";
        return look;
    }
    look.Identity = journal.Identity();
    const File_Identity& id = look.Identity;
    look.What = Journal_Look::Is::Refused;
    if (!id.Known || !id.Regular) {
        look.Why = "is not a regular file";
    } else if (id.Links != 1) {
        look.Why = "has more than one name";
    } else if (id.Permissions != 0600) {
        look.Why = "is not private to its owner (mode " + Format_Octal(id.Permissions) + ")";
    } else if (!Made_By_Trusted_Owner(id, of_file)) {
        look.Why = "belongs to a user who may not write the file";
    } else if (id.Size > Most_Journal_Bytes) {
        look.Why = "is larger than any journal this program writes";
    }
    if (!look.Why.empty()) return look;
    std::string bytes;
    if (!Read_At(journal, 0, bytes, id.Size)) {
        look.Why = "can not be read";
        return look;
    }
    switch (Decode_Journal(bytes, look.Content)) {
    case Journal_Decoded::Whole:
        look.What = Journal_Look::Is::Whole;
        break;
    case Journal_Decoded::Torn:
        look.What = Journal_Look::Is::Torn;
        break;
    case Journal_Decoded::Old_Form:
        look.Why = "was written by an older version of this program, whose journals can not be checked against the "
                   "file";
        break;
    case Journal_Decoded::Not_Fitting:
        look.Why = "holds ranges that overlap or lie outside the sizes it gives";
        break;
    }
    return look;
}

// Whether the whole journal `look` was written for `file`, and what the
// file holds against it; `why` tells otherwise.
Journal_Check Check_For(const Journal_Look& look, File& file)
{
    const File_Identity identity = file.Identity();
    if (!identity.Known || look.Content.Node != identity.Node || look.Content.File_System != file.File_System_Id())
        return {false, false, "was written for another file"};
    Journal_Check check = Check_Journal(file, look.Content, Hole_Behind_Insert(file, look.Content));
    if (!check.Applies) check.Why = "does not fit the file: " + check.Why;
    return check;
}

} // namespace

bool Make_Journal(Byte_Source& old_file, uint64_t old_size, const std::vector<Patch>& writes, uint64_t end,
                  const Journal_Insert& insert, Journal_Content& content)
{
    if (insert.Size && (insert.At >= old_size || insert.Size > Unknown - old_size)) return false;
    Inserted_View before(old_file, insert.At, insert.Size);
    const uint64_t size = old_size + insert.Size;
    content.Old_Size = old_size;
    content.New_Size = end;
    content.Insert = insert;
    content.Ranges.clear();
    if (insert.Size) {
        if (!Make_Probe(old_file, writes, insert, old_size, false, content.Head)
            || !Make_Probe(old_file, writes, insert, old_size, true, content.Tail))
            return false;
    }
    // The old bytes of every range the save writes, as the file reads just
    // before the writes, and of the tail that a shrinking save cuts off.
    // Bytes past `size` need none: the cut to the old size takes them
    // away; nor do those of the inserted block, which the rollback
    // collapses.
    uint64_t total = 0;
    auto keep_part = [&](uint64_t from, uint64_t to, const Patch* write) {
        to = std::min(to, size);
        if (from >= to) return true;
        if (to - from > Most_Old_Bytes - total) return false;
        total += to - from;
        Journal_Range range;
        range.Position = from;
        if (!Read_At(before, from, range.Old, to - from)) return false;
        range.New_Length = write ? to - from : 0;
        if (write)
            For_Each_Piece(from, to - from, end, [&](uint64_t at, uint64_t n) {
                range.New_Sums += Sum_Of(write->Bytes.data() + (at - write->Position), size_t(n), Piece_Sum_Size);
            });
        content.Ranges.push_back(std::move(range));
        return true;
    };
    auto keep = [&](uint64_t from, uint64_t to, const Patch* write) {
        const uint64_t block_end = insert.At + insert.Size;
        if (insert.Size == 0 || to <= insert.At || from >= block_end) return keep_part(from, to, write);
        return keep_part(from, insert.At, write) && keep_part(block_end, to, write);
    };
    for (const Patch& write : writes)
        if (!keep(write.Position, write.Position + write.Bytes.size(), &write)) return false;
    return end >= size || keep(end, size, nullptr);
}

std::string Encode_Journal(const Journal_Content& content)
{
    std::string out(Magic, sizeof Magic);
    Put_U32(out, Version);
    Put_U32(out, uint32_t(content.Ranges.size()));
    for (uint64_t value : {content.File_System, content.Node, content.Old_Size, content.New_Size, content.Insert.At,
                           content.Insert.Size})
        Put_U64(out, value);
    for (const Journal_Probe* probe : {&content.Head, &content.Tail}) {
        Put_U64(out, probe->Offset);
        Put_U64(out, probe->Length);
        out += probe->Sum.size() == Digest_Size ? probe->Sum : std::string(Digest_Size, '\0');
    }
    for (const Journal_Range& range : content.Ranges) {
        Put_U64(out, range.Position);
        Put_U64(out, range.Old.size());
        Put_U64(out, range.New_Length);
        out += range.Old;
        out += range.New_Sums;
    }
    out += Sum_Of(out.data(), out.size());
    return out;
}

Journal_Decoded Decode_Journal(const std::string& bytes, Journal_Content& content)
{
    if (bytes.size() < sizeof Magic + 4 + Digest_Size) return Journal_Decoded::Torn;
    const size_t body = bytes.size() - Digest_Size;
    if (Sum_Of(bytes.data(), body) != bytes.substr(body)) return Journal_Decoded::Torn;
    if (bytes.compare(0, sizeof Magic, Magic, sizeof Magic) != 0) return Journal_Decoded::Not_Fitting;
    Journal_Reader in{bytes, sizeof Magic, body};
    uint64_t version = 0, count = 0;
    in.Take(4, version);
    if (version == Old_Version) return Journal_Decoded::Old_Form;
    if (version != Version || body < Header_Size || !in.Take(4, count)) return Journal_Decoded::Not_Fitting;
    Journal_Content read;
    for (uint64_t* value : {&read.File_System, &read.Node, &read.Old_Size, &read.New_Size, &read.Insert.At,
                            &read.Insert.Size})
        in.Take(8, *value);
    for (Journal_Probe* probe : {&read.Head, &read.Tail})
        if (!in.Take(8, probe->Offset) || !in.Take(8, probe->Length) || !in.Take_Bytes(Digest_Size, probe->Sum))
            return Journal_Decoded::Not_Fitting;
    // Every size within what one file can be, every range inside the larger
    // of the file's sizes, outside the inserted block and after the range
    // before it: a rollback never writes outside the file it restores.
    const Journal_Insert& insert = read.Insert;
    // No save starts from a file shorter than a RIFF header.
    if (read.Old_Size < Least_File_Size || read.Old_Size > Unknown / 2 || read.New_Size > Unknown / 2
        || insert.Size > Unknown / 4)
        return Journal_Decoded::Not_Fitting;
    const uint64_t grown = read.Old_Size + insert.Size;
    if (insert.Size
        && (insert.At >= read.Old_Size || read.New_Size < grown))
        return Journal_Decoded::Not_Fitting;
    for (const Journal_Probe* probe : {&read.Head, &read.Tail})
        if (insert.Size
            && (probe->Length == 0 || probe->Offset < insert.At || probe->Offset > read.Old_Size
                || probe->Length > read.Old_Size - probe->Offset))
            return Journal_Decoded::Not_Fitting;
    if (count > (body - in.At) / Range_Header_Size) return Journal_Decoded::Not_Fitting;
    uint64_t last_end = 0;
    for (uint64_t i = 0; i < count; ++i) {
        Journal_Range range;
        uint64_t length = 0;
        if (!in.Take(8, range.Position) || !in.Take(8, length) || !in.Take(8, range.New_Length)
            || !in.Take_Bytes(length, range.Old))
            return Journal_Decoded::Not_Fitting;
        if (length == 0 || range.Position < last_end || range.Position > grown || length > grown - range.Position
            || range.New_Length > length)
            return Journal_Decoded::Not_Fitting;
        if (insert.Size && range.Position < insert.At + insert.Size && range.Position + length > insert.At)
            return Journal_Decoded::Not_Fitting;
        // The new bytes are those below the new size.
        const uint64_t below = read.New_Size > range.Position ? std::min(length, read.New_Size - range.Position) : 0;
        if (range.New_Length != below && range.New_Length != 0) return Journal_Decoded::Not_Fitting;
        uint64_t pieces = 0;
        For_Each_Piece(range.Position, range.New_Length, read.New_Size, [&](uint64_t, uint64_t) { ++pieces; });
        if (!in.Take_Bytes(pieces * Piece_Sum_Size, range.New_Sums)) return Journal_Decoded::Not_Fitting;
        last_end = range.Position + length;
        read.Ranges.push_back(std::move(range));
    }
    if (in.At != body) return Journal_Decoded::Not_Fitting;
    content = std::move(read);
    return Journal_Decoded::Whole;
}

Journal_Check Check_Journal(Byte_Source& file, const Journal_Content& content, uint64_t hole)
{
    Journal_Check check;
    const uint64_t size = file.Size();
    const Journal_Insert& insert = content.Insert;
    const uint64_t grown = content.Old_Size + insert.Size;
    const uint64_t least = std::min(content.Old_Size, content.New_Size);
    const uint64_t most = std::max(grown, content.New_Size);
    if (size == Unknown || size < least || size > most) {
        check.Why = "its size is neither the old nor the new one nor any between";
        return check;
    }
    if (insert.Size) {
        // Where the bytes behind the insert point and the old file's last
        // bytes stand tells whether the block is in; the size alone does
        // not (XFS grows the file before it moves the data).
        const bool moved = Probe_At(file, content.Head.Offset + insert.Size, content.Head)
                           && Probe_At(file, content.Tail.Offset + insert.Size, content.Tail);
        const bool in_place = Probe_At(file, content.Head.Offset, content.Head)
                              && Probe_At(file, content.Tail.Offset, content.Tail);
        if (!moved && !in_place && Hole_Of_Unfinished_Shift(file, content, hole)) {
            check.Applies = true;
            check.Hole_At = hole;
            return check;
        }
        if (moved == in_place) {
            check.Why = moved ? "the data around the inserted block read the same in and out of place"
                              : "the data after the inserted block stand neither at their old nor at their new place";
            return check;
        }
        check.Inserted = moved;
        // Without the block nothing was written yet (the insert is flushed
        // before the first write), or the rollback has collapsed it already.
        if (!moved) {
            check.Applies = true;
            return check;
        }
    }
    std::string now;
    for (const Journal_Range& range : content.Ranges) {
        size_t piece = 0;
        bool fits = true;
        For_Each_Piece(range.Position, range.Old.size(), content.New_Size, [&](uint64_t at, uint64_t n) {
            if (!fits) return;
            const std::string old = range.Old.substr(size_t(at - range.Position), size_t(n));
            const bool is_new_part = at < range.Position + range.New_Length;
            if (at >= size) {
                // Cut away: only the tail that the save cuts off may be.
                fits = !is_new_part && size == content.New_Size;
                return;
            }
            if (size - at < n || !Read_At(file, at, now, n)) {
                fits = false;
                return;
            }
            fits = now == old
                   || (is_new_part && Sum_Of(now.data(), now.size(), Piece_Sum_Size) == range.New_Sums.substr(piece * Piece_Sum_Size, Piece_Sum_Size));
            if (is_new_part) ++piece;
        });
        if (!fits) {
            check.Why = "bytes at " + Format_Unsigned(range.Position) + " hold neither the old nor the new content of the save";
            return check;
        }
    }
    check.Applies = true;
    return check;
}

std::unique_ptr<Byte_Source> Rolled_Back_View(Byte_Source& file, const Journal_Content& content,
                                              const Journal_Check& check)
{
    // Owns the views it reads through.
    class View : public Byte_Source {
    public:
        View(Byte_Source& file, const Journal_Content& content, const Journal_Check& check)
        {
            const bool inserted = check.Inserted;
            // An unfinished shift wrote nothing yet: its hole taken out, the
            // file is the old one.
            const bool shifting = check.Hole_At != Unknown;
            std::vector<Patch> old;
            if (content.Insert.Size == 0 || inserted)
                for (const Journal_Range& range : content.Ranges) old.push_back({range.Position, range.Old});
            const uint64_t grown = content.Old_Size + content.Insert.Size;
            Patched = std::make_unique<Patched_View>(file, std::move(old),
                                                     inserted || shifting ? grown : content.Old_Size);
            if (inserted || shifting)
                Collapsed = std::make_unique<Collapsed_View>(*Patched, shifting ? check.Hole_At : content.Insert.At,
                                                             content.Insert.Size, content.Old_Size);
        }
        bool Is_Open() const override { return Patched->Is_Open(); }
        size_t Read(void* buffer, size_t n) override { return Top().Read(buffer, n); }
        bool Seek(uint64_t position) override { return Top().Seek(position); }
        uint64_t Position() override { return Top().Position(); }
        uint64_t Size() override { return Top().Size(); }

    private:
        Byte_Source& Top() { return Collapsed ? static_cast<Byte_Source&>(*Collapsed) : *Patched; }
        std::unique_ptr<Patched_View> Patched;
        std::unique_ptr<Collapsed_View> Collapsed;
    };
    return std::make_unique<View>(file, content, check);
}

bool Restore_From_Journal(File& file, const Journal_Content& content)
{
    const Journal_Check check = Check_Journal(file, content, Hole_Behind_Insert(file, content));
    if (!check.Applies) return false;
    const Journal_Insert& insert = content.Insert;
    if (check.Hole_At != Unknown)
        return file.Collapse_Range(check.Hole_At, insert.Size) == File::Range_Result::Done
               && Cut(file, content.Old_Size) && file.Sync();
    if (insert.Size && !check.Inserted) return Cut(file, content.Old_Size) && file.Sync();
    if (insert.Size && !Cut(file, content.Old_Size + insert.Size)) return false;
    for (const Journal_Range& range : content.Ranges)
        if (!file.Seek(range.Position) || file.Write(range.Old.data(), range.Old.size()) != range.Old.size())
            return false;
    // The restored bytes are on the disk before the collapse moves the data
    // back: a power cut in between leaves a state this check accepts again.
    if (insert.Size
        && (!file.Sync() || file.Collapse_Range(insert.At, insert.Size) != File::Range_Result::Done))
        return false;
    return Cut(file, content.Old_Size) && file.Sync();
}

bool Run_Journaled(Save_Session& g, const std::vector<Patch>& writes, uint64_t end, const Journal_Insert& insert)
{
    const uint64_t old_size = g.File_Size;
    if (old_size == Unknown || insert.At > old_size || insert.Size > Unknown - old_size) return false;
    const uint64_t grown = old_size + insert.Size;
    if (insert.Size && end < grown) return false;

    Open_In_Place(g);
    const File_Identity identity = g.Output.Identity();
    if (identity.Known && identity.Links > 1) {
        g.Output.Close();
        throw exception_write(Text_Hard_Links);
    }
    Journal_Content content;
    content.File_System = g.Output.File_System_Id();
    content.Node = identity.Node;
    const std::string name = g.Target_Name + Journal_Suffix;
    // Read under the lock, from the file checked to be the one read.
    Inserted_View before(g.Output, insert.At, insert.Size);
    std::vector<Patch> changed;
    // An interrupt between the journal's creation and its removal would
    // leave a half-saved file for every other program to read until the
    // next run rolls it back: it waits until the save is done or undone.
    const Interrupt_Hold interrupts;
    if (!identity.Known || content.File_System == 0 || !Changed_Parts(before, grown, writes, changed)
        || !Make_Journal(g.Output, old_size, changed, end, insert, content) || !Write_Journal(name, content)) {
        g.Output.Close();
        return false;
    }
    Test_Pause(Pause_Journal_Written);

    if (insert.Size) {
        // The insert reaches the disk before any byte written after it: a
        // file system may otherwise write the moved data's new content
        // before it commits the move.
        const File::Range_Result inserted = g.Output.Insert_Range(insert.At, insert.Size);
        if (inserted != File::Range_Result::Done) {
            // Nothing was written: the file is the old one.
            Remove_Journal(name);
            g.Output.Close();
            return false;
        }
        if (!g.Output.Sync()) Fail_Journaled(g, content, name);
    }
    g.Input.Close();
    // Inserting drops the cached pages behind the block: the pages that the
    // writes cover in part are read back at once rather than one by one,
    // and the head of the file, which the opening after the save reads
    // first, while the file is flushed.
    if (insert.Size) {
        for (const Patch& write : changed)
            if (write.Position >= insert.At) g.Output.Expect_Reads(write.Position, write.Bytes.size());
        g.Output.Expect_Reads(0, Read_Ahead_Block);
    }
    Patch_Order plan;
    plan.Old_End = grown;
    plan.End = end;
    plan.Steps = std::move(changed);
    bool untouched = true;
    if (!Apply_Patches(g.Output, plan, untouched)) Fail_Journaled(g, content, name);
    Test_Pause(Pause_Journal_Writes_Done);
    // A journal left behind would take the save back at the next run.
    if (!Remove_Journal(name)) Fail_Journaled(g, content, name);
    Confirm_In_Place(g);
    g.Output.Close();
    return true;
}

Journal_Recovery Inspect_Journal(const std::string& file_name, File& file)
{
    // Nearly every file has no journal. Unless the name itself is a link, the
    // name as given finds the journal next to the file as surely as the
    // resolved one, in one look instead of one for each folder on the way.
    if (!file.Opened_Through_Link() && !Entry_Exists(file_name + Journal_Suffix)) return {};
    const std::string name = Resolved_Path(file_name) + Journal_Suffix;
    const Journal_Look look = Look_At_Journal(name, file.Identity());
    switch (look.What) {
    case Journal_Look::Is::Missing:
        return {};
    case Journal_Look::Is::Refused:
        return Recovery(Found::Refused_Read, name, Refusal(look.Why, look.Identity));
    case Journal_Look::Is::Torn:
        return Recovery(Found::Torn_Seen, name);
    case Journal_Look::Is::Whole:
        break;
    }
    // A save in progress holds the lock; the shared one taken here keeps a
    // save out while the file is read through the journal, not other
    // readers, and is released when the opening closes the file.
    if (!file.Try_Lock(File::Lock::Shared)) return Recovery(Found::Locked, name);
    const Journal_Check check = Check_For(look, file);
    if (!check.Applies) return Recovery(Found::Refused_Read, name, Refusal(check.Why, look.Identity));
    Journal_Recovery recovery = Recovery(Found::Pending, name);
    recovery.Pending = true;
    recovery.View = Rolled_Back_View(file, look.Content, check);
    return recovery;
}

Journal_Recovery Settle_Journal(Save_Session& g)
{
    const bool expected = g.Read_Through_Journal;
    const std::string name = g.Target_Name + Journal_Suffix;
    File& file = g.Target;
    const Journal_Look look = Look_At_Journal(name, file.Identity());
    switch (look.What) {
    case Journal_Look::Is::Missing:
        // Read through a journal that is gone now: the file is not what was read.
        return expected ? Recovery(Found::Changed, name) : Journal_Recovery();
    case Journal_Look::Is::Refused:
        return Recovery(Found::Refused_Save, name, Refusal(look.Why, look.Identity));
    case Journal_Look::Is::Torn:
        // Torn while it was written, before the file was touched.
        return Recovery(Remove_Journal(name) ? Found::Torn_Removed : Found::Not_Removed, name);
    case Journal_Look::Is::Whole:
        break;
    }
    const Journal_Check check = Check_For(look, file);
    if (!check.Applies) return Recovery(Found::Refused_Save, name, Refusal(check.Why, look.Identity));
    if (!expected) throw exception_write(Text_Journal_In_Way);
    Test_Pause(Pause_Journal_Checked);
    if (!Restore_From_Journal(file, look.Content) || !Remove_Journal(name)) return Recovery(Found::Failed, name);
    g.Identity = file.Identity();
    return Recovery(Found::Rolled_Back, name);
}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// The offsets the indexes hold after a save that moved the movie data: the
// legacy index when its offsets are absolute, the base offsets of the
// OpenDML standard indexes (each by the move of its own "movi" list) and the
// super-index entries that name the standard indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"
#include "riff/Riff_Base.h"
#include "riff/avi/Avi_Model.h"
#include "save/Save.h"
#include "save/Save_Steps.h"
#include "util/Four_CC.h"

namespace korvel::test {
namespace {

uint32_t Get_U32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + i]);
    return v;
}
uint64_t Get_U64(const Bytes& b, size_t at) { return Get_U32(b, at) | (uint64_t(Get_U32(b, at + 4)) << 32); }

// Every chunk of a RIFF byte buffer: its id (list type for lists) and the
// position of its header, depth first.
struct Found {
    std::string Id;
    size_t At;
    size_t Size;
};
void Scan(const Bytes& b, size_t from, size_t to, std::vector<Found>& out)
{
    while (to - from >= 8) {
        const std::string word = b.substr(from, 4);
        const size_t size = Get_U32(b, from + 4);
        if (word == "RIFF" || word == "LIST") {
            out.push_back({b.substr(from + 8, 4), from, size - 4});
            Scan(b, from + 12, from + 8 + size, out);
        } else {
            out.push_back({word, from, size});
        }
        from += 8 + size + (size & 1);
    }
}
std::vector<Found> Scan(const Bytes& b)
{
    std::vector<Found> out;
    Scan(b, 0, b.size(), out);
    return out;
}
std::vector<Found> All(const Bytes& b, const std::string& id)
{
    std::vector<Found> out;
    for (const Found& f : Scan(b))
        if (f.Id == id) out.push_back(f);
    return out;
}

// A small OpenDML file: one video stream whose super index names a standard
// index in the "movi" list of the "AVI " list and one in an "AVIX" list.
// Built twice: first to learn the positions, then with them filled in.
struct Opendml_File {
    explicit Opendml_File(bool absolute_idx1)
    {
        Bytes bytes = Build({0, 0}, {0, 0}, absolute_idx1, 0);
        const std::vector<Found> ix = All(bytes, "ix00");
        const std::vector<Found> movi = All(bytes, "movi");
        bytes = Build({ix[0].At, ix[1].At}, {movi[0].At, movi[1].At}, absolute_idx1, movi[0].At);
        Data = bytes;
    }

    static Bytes Ix(uint64_t base)
    {
        // Entries point at the frame bodies: 12 + 8 and 12 + 18 + 8 after the
        // "movi" header, relative to a base at that header.
        return U16(2) + U8(0) + U8(1) + U32(2) + Bytes("00dc") + U64(base) + U32(0)
               + U32(20) + U32(10) + U32(38) + U32(10);
    }

    static Bytes Build(std::vector<uint64_t> ix_at, std::vector<uint64_t> movi_at, bool absolute_idx1,
                       uint64_t first_movi)
    {
        const Bytes indx = U16(4) + U8(0) + U8(0) + U32(2) + Bytes("00dc") + Zeros(12)
                           + U64(ix_at[0]) + U32(8 + 40) + U32(2) + U64(ix_at[1]) + U32(8 + 40) + U32(2);
        const Bytes strl = List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25)),
                                         Chunk("strf", Strf_Video(16, 16, 24, "DIB ", 768)), Chunk("indx", indx)});
        const Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, 2)), strl,
                                         List("odml", {Chunk("dmlh", U32(4) + Zeros(244))})});
        const uint32_t idx1_base = absolute_idx1 ? uint32_t(first_movi + 8) : 0;
        const Bytes idx1 = Idx1_Entry("00dc", 0x10, idx1_base + 4, 10) + Idx1_Entry("00dc", 0, idx1_base + 22, 10);
        return Join({Riff("AVI ", {hdrl, Info({Chunk("INAM", Text(20, 'x'))}),
                                   List("movi", {Chunk("00dc", Text(10, 'a')), Chunk("00dc", Text(10, 'b')),
                                                 Chunk("ix00", Ix(movi_at[0]))}),
                                   Chunk("idx1", idx1)}),
                     Riff("AVIX", {List("movi", {Chunk("00dc", Text(10, 'c')), Chunk("00dc", Text(10, 'd')),
                                                 Chunk("ix00", Ix(movi_at[1]))})})});
    }

    Bytes Data;
};

// Follows every index of a saved file to the frames it names.
void Expect_Indexes_Lead_To_Frames(const Bytes& saved, bool absolute_idx1)
{
    const std::vector<Found> ix = All(saved, "ix00");
    const std::vector<Found> movi = All(saved, "movi");
    ASSERT_EQ(ix.size(), 2u);
    ASSERT_EQ(movi.size(), 2u);

    const Found indx = All(saved, "indx").at(0);
    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ(Get_U64(saved, indx.At + 8 + 24 + 16 * k), ix[k].At) << "super-index entry " << k;

    const char frames[2][2] = {{'a', 'b'}, {'c', 'd'}};
    for (size_t k = 0; k < 2; ++k) {
        const uint64_t base = Get_U64(saved, ix[k].At + 8 + 12);
        EXPECT_EQ(base, movi[k].At) << "standard index " << k << " rebased by its own list's move";
        for (size_t e = 0; e < 2; ++e) {
            const uint64_t body = base + Get_U32(saved, ix[k].At + 8 + 24 + 8 * e);
            ASSERT_LT(body, saved.size());
            EXPECT_EQ(saved.substr(body - 8, 4), "00dc");
            EXPECT_EQ(saved.substr(body, 10), Text(10, frames[k][e]));
        }
    }

    const Found idx1 = All(saved, "idx1").at(0);
    const uint64_t origin = absolute_idx1 ? 0 : movi[0].At + 8;
    const char first[2] = {'a', 'b'};
    for (size_t e = 0; e < 2; ++e) {
        const uint64_t header = origin + Get_U32(saved, idx1.At + 8 + 16 * e + 8);
        ASSERT_LT(header + 18, saved.size());
        EXPECT_EQ(saved.substr(header, 4), "00dc") << "legacy index entry " << e;
        EXPECT_EQ(saved.substr(header + 8, 10), Text(10, first[e]));
    }
}

TEST(Write_Index, Full_Rewrite_Patches_Every_Index)
{
    // Blocks inserted at the start would save the growth in place.
    const Scoped_Save_Setting no_insert("no-insert");
    for (const bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute idx1" : "relative idx1");
        const Opendml_File file(absolute);
        Temp_Dir dir;
        const std::string path = dir.File("odml.avi");
        Write_All(path, file.Data);
        Expect_Indexes_Lead_To_Frames(file.Data, absolute);

        Riff_Document document;
        ASSERT_TRUE(Save_With(document, path, {{"INAM", std::string(40, 'y')}})) << document.Errors_Text();
        const Bytes saved = Read_All(path);
        // Filler before the first "movi" and at the end of the "AVI " list:
        // both lists moved, by different amounts.
        const std::vector<Found> before = All(file.Data, "movi"), after = All(saved, "movi");
        EXPECT_EQ(after[0].At - before[0].At, 20u + 65536 + 8);
        EXPECT_EQ(after[1].At - before[1].At, 20u + 2 * (65536 + 8));
        Expect_Indexes_Lead_To_Frames(saved, absolute);

        // A relative legacy index is left byte for byte as it was.
        if (!absolute) {
            const Found old_idx1 = All(file.Data, "idx1").at(0), new_idx1 = All(saved, "idx1").at(0);
            EXPECT_EQ(saved.substr(new_idx1.At, 40), file.Data.substr(old_idx1.At, 40));
        }
    }
}

// The OpenDML file with a filler behind its INFO list, every offset in it
// following the filler: a change of the INFO list is saved in place, the
// filler absorbing it, and nothing moves.
Bytes Opendml_With_Filler_Behind_Info()
{
    Bytes data = Opendml_File(true).Data;
    const size_t info = data.find("INFO") - 8;
    const size_t info_end = info + 8 + Get_U32(data, info + 4);
    data.insert(info_end, Junk(100));
    // The insertion grew the "AVI " list: correct its size field.
    const uint32_t avi_size = Get_U32(data, 4) + 108;
    data.replace(4, 4, U32(avi_size));
    // The positions after the insertion moved by 108: rebuild them the way
    // Opendml_File does, from the bytes as they stand now.
    const std::vector<Found> ix = All(data, "ix00"), movi = All(data, "movi");
    const Found indx = All(data, "indx").at(0);
    for (size_t k = 0; k < 2; ++k) {
        data.replace(indx.At + 8 + 24 + 16 * k, 8, U64(ix[k].At));
        data.replace(ix[k].At + 8 + 12, 8, U64(movi[k].At));
    }
    const Found idx1 = All(data, "idx1").at(0);
    data.replace(idx1.At + 8 + 8, 4, U32(uint32_t(movi[0].At + 12)));
    data.replace(idx1.At + 8 + 24, 4, U32(uint32_t(movi[0].At + 30)));
    return data;
}

TEST(Write_Index, In_Place_Save_Leaves_Indexes_Alone)
{
    const Bytes data = Opendml_With_Filler_Behind_Info();
    const Found idx1 = All(data, "idx1").at(0);
    Expect_Indexes_Lead_To_Frames(data, true);

    Temp_Dir dir;
    const std::string path = dir.File("odml.avi");
    Write_All(path, data);
    const Save_Mode_Probe probe(path);
    Riff_Document document;
    ASSERT_TRUE(Save_With(document, path, {{"INAM", std::string(30, 'y')}})) << document.Errors_Text();
    const Bytes saved = Read_All(path);
    EXPECT_TRUE(probe.Was_In_Place(path));
    Expect_Indexes_Lead_To_Frames(saved, true);
    EXPECT_EQ(saved.substr(idx1.At), data.substr(idx1.At));
}

// `data` written into `dir` and opened, with a title of `length` bytes set
// and marked in the tree as a save marks it, for a plan to be made.
bool Open_With_Title(Riff_Document& document, Temp_Dir& dir, const Bytes& data, size_t length)
{
    const std::string path = dir.File("index.avi");
    Write_All(path, data);
    if (!document.Open(path) || !document.IsParsed || !document.Set("INAM", std::string(length, 'y'))) return false;
    document.Chunks->Modify_Sub(document.Values, Four_CC("AVI "), Four_CC("INFO"), Four_CC("INAM"));
    return true;
}

// An index that keeps its place and its bytes is not among the writes of an
// in-place save: each one would be read back and compared on the way, and a
// film's index runs to megabytes. Bytes from 0x80 on are where a comparison
// of signed with unsigned characters would see a change.
TEST(Write_Index, In_Place_Save_Writes_No_Byte_Of_An_Index_It_Keeps)
{
    const struct {
        const char* Name;
        Bytes Data;
    } cases[] = {
        {"legacy index, frames of 200 bytes",
         Avi_With({Info({Chunk("INAM", Text(20, 'x'))}), Junk(100)}, {}, 200)},
        {"OpenDML indexes and an absolute legacy index", Opendml_With_Filler_Behind_Info()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        Riff_Document document;
        ASSERT_TRUE(Open_With_Title(document, dir, c.Data, 30)) << document.Errors_Text();
        korvel::Riff& root = *document.Chunks;
        const Save_Layout plan = Plan_Save(root);
        ASSERT_TRUE(plan.In_Place);
        ASSERT_EQ(plan.Insert_Size, 0u);
        std::vector<Patch> writes;
        Output_Sink recorder(writes);
        ASSERT_EQ(Write_Tree(root, plan, false, recorder), Write_Result::Written);
        ASSERT_FALSE(writes.empty());
        std::vector<Found> indexes = All(c.Data, "idx1");
        for (const char* id : {"indx", "ix00"})
            for (const Found& f : All(c.Data, id)) indexes.push_back(f);
        bool high_byte = false;
        for (const Found& index : indexes) {
            const Bytes body = c.Data.substr(index.At + 8, index.Size);
            high_byte = high_byte || std::any_of(body.begin(), body.end(), [](char b) { return uint8_t(b) >= 0x80; });
            for (const Patch& write : writes)
                EXPECT_TRUE(write.Position + write.Bytes.size() <= index.At || write.Position >= index.At + 8 + index.Size)
                    << index.Id << " at " << index.At << " written at " << write.Position;
        }
        EXPECT_TRUE(high_byte) << "no index byte from 0x80 on: the case tests nothing";
    }
}

// What the output takes as rendered as read, without rendering it, is what
// the rendering gives: in a save that moves nothing and in one that moves
// the movie data, each kind of index, a legacy one relative to the movie
// data or absolute.
TEST(Write_Index, Index_Told_To_Render_As_Read_Renders_As_Read)
{
    const struct {
        const char* Name;
        Bytes Data;
        bool Full;
        size_t As_Read; // indexes told to render as read
    } cases[] = {
        {"nothing moves", Opendml_With_Filler_Behind_Info(), false, 4},
        {"everything moves, idx1 absolute", Opendml_File(true).Data, true, 0},
        {"everything moves, idx1 relative", Opendml_File(false).Data, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        Riff_Document document;
        ASSERT_TRUE(Open_With_Title(document, dir, c.Data, c.Full ? 40 : 30)) << document.Errors_Text();
        korvel::Riff& root = *document.Chunks;
        const Save_Layout plan = c.Full ? Full_Plan(root, true, 0) : Plan_Save(root);
        ASSERT_EQ(plan.In_Place, !c.Full);
        const Riff_Global& g = root.Global();
        const std::unique_ptr<Body_Renderer> renderer = g.Model->Renderer(plan.New_Offsets);
        std::vector<const Riff_Base*> indexes{Avi_Of(g).Idx1};
        for (const Riff_Base* n : Avi_Of(g).Indx_Chunks) indexes.push_back(n);
        for (const Riff_Base* n : Avi_Of(g).Ix_Chunks) indexes.push_back(n);
        size_t as_read = 0;
        for (const Riff_Base* index : indexes) {
            if (!renderer->Renders_As_Read(*index)) continue;
            ++as_read;
            std::string body;
            ASSERT_TRUE(renderer->Render(*index, body));
            EXPECT_TRUE(body == Bytes(reinterpret_cast<const char*>(index->Chunk.Buffer.get()), index->Chunk.Size));
        }
        EXPECT_EQ(as_read, c.As_Read);
    }
}

// Planning a save, then saving, writes what saving alone writes: the plan
// leaves the index bodies as read. Here the first standard index moves to
// exactly where the second one was read, so a super index patched once by
// the plan and again by the save would name the wrong chunk.
TEST(Write_Index, Planning_Before_Saving_Moves_Each_Index_Once)
{
    // Blocks inserted at the start would save the growth in place.
    const Scoped_Save_Setting no_insert("no-insert");
    // A frame behind the first standard index puts the second one just as
    // far behind the first as the full rewrite moves the first "movi" list.
    const uint64_t move = 20 + 65536 + 8;
    Bytes data = Opendml_File(true).Data;
    const uint64_t gap = All(data, "ix00").at(1).At - All(data, "ix00").at(0).At;
    const Bytes frame = Chunk("00dc", Text(size_t(move - gap - 8), 'z'));
    const size_t first_movi = data.find("movi") - 8, first_ix = data.find("ix00");
    data.insert(first_ix + 8 + 40, frame);
    for (const size_t size_field : {size_t(4), first_movi + 4})
        data.replace(size_field, 4, U32(uint32_t(Get_U32(data, size_field) + frame.size())));
    // The second list's positions moved with the insertion.
    const Found ix1 = All(data, "ix00").at(1), movi1 = All(data, "movi").at(1);
    const size_t indx = All(data, "indx").at(0).At;
    data.replace(indx + 8 + 24 + 16, 8, U64(ix1.At));
    data.replace(ix1.At + 8 + 12, 8, U64(movi1.At));
    ASSERT_EQ(ix1.At - All(data, "ix00").at(0).At, move);
    Expect_Indexes_Lead_To_Frames(data, true);

    Temp_Dir dir;
    const std::string path = dir.File("odml.avi");
    Write_All(path, data);
    Riff_Document document;
    ASSERT_TRUE(document.Open(path) && document.IsParsed) << document.Errors_Text();
    ASSERT_TRUE(document.Set("INAM", std::string(40, 'y')));
    korvel::Riff& root = *document.Chunks;
    root.Modify_Sub(document.Values, Four_CC("AVI "), Four_CC("INFO"), Four_CC("INAM"));
    Riff_Global& g = root.Global();
    auto bodies = [&g] {
        auto body = [](const Riff_Base* n) { return Bytes(reinterpret_cast<const char*>(n->Chunk.Buffer.get()), n->Chunk.Size); };
        std::vector<Bytes> all{body(Avi_Of(g).Idx1)};
        for (const Riff_Base* n : Avi_Of(g).Indx_Chunks) all.push_back(body(n));
        for (const Riff_Base* n : Avi_Of(g).Ix_Chunks) all.push_back(body(n));
        return all;
    };
    const std::vector<Bytes> as_read = bodies();
    EXPECT_FALSE(Plan_Save(root).In_Place);
    EXPECT_FALSE(Plan_Save(root).In_Place);
    EXPECT_EQ(bodies(), as_read);

    {
        Save_Session session(root, document.Values, g.Identity, false);
        ASSERT_TRUE(session.Input.Open(path, File::Mode::Read));
        session.Write();
    }
    const Bytes saved = Read_All(path);
    EXPECT_EQ(All(saved, "movi").at(0).At - first_movi, move);
    Expect_Indexes_Lead_To_Frames(saved, true);
}

// A super-index entry may name a chunk of the movie data instead of a
// standard index. It moves with its "movi" list like any offset into it: left
// behind, it would point into the middle of a frame, and the saved file
// would no longer read.
TEST(Write_Index, Super_Index_Entry_Into_The_Data_Follows_The_Move)
{
    Bytes data = Opendml_File(true).Data;
    // A frame larger than the move, then the frame the entry names.
    const Bytes large = Chunk("00dc", Text(100000, 'z')), named = Chunk("00dc", Text(10, 'e'));
    const size_t first_movi = data.find("movi") - 8, first_ix = data.find("ix00");
    data.insert(first_ix + 8 + 40, large + named);
    for (const size_t size_field : {size_t(4), first_movi + 4})
        data.replace(size_field, 4, U32(uint32_t(Get_U32(data, size_field) + large.size() + named.size())));
    const Found ix1 = All(data, "ix00").at(1), movi1 = All(data, "movi").at(1);
    const size_t indx = All(data, "indx").at(0).At;
    const size_t named_at = first_ix + 8 + 40 + large.size();
    data.replace(indx + 8 + 24, 8, U64(named_at));
    data.replace(indx + 8 + 24 + 16, 8, U64(ix1.At));
    data.replace(ix1.At + 8 + 12, 8, U64(movi1.At));

    Temp_Dir dir;
    const std::string path = dir.File("odml.avi");
    Write_All(path, data);
    Riff_Document document;
    ASSERT_TRUE(Save_With(document, path, {{"INAM", std::string(40, 'y')}})) << document.Errors_Text();
    EXPECT_TRUE(document.IsParsed);
    EXPECT_EQ(document.Errors_Text(), "");
    const Bytes saved = Read_All(path);
    const uint64_t move = All(saved, "movi").at(0).At - first_movi;
    ASSERT_NE(move, 0u);
    const uint64_t entry = Get_U64(saved, All(saved, "indx").at(0).At + 8 + 24);
    EXPECT_EQ(entry, named_at + move);
    EXPECT_EQ(saved.substr(size_t(entry), named.size()), named);
    EXPECT_EQ(Get_U64(saved, All(saved, "indx").at(0).At + 8 + 24 + 16), All(saved, "ix00").at(1).At);
}

// A standard index without entries points at no data: there is nothing to
// rebase, and it does not stop the save.
TEST(Write_Index, Empty_Standard_Index_Is_Left_As_It_Is)
{
    Bytes data = Opendml_File(false).Data;
    const Found ix = All(data, "ix00").at(1);
    data.replace(ix.At + 8 + 4, 4, U32(0));
    Temp_Dir dir;
    const std::string path = dir.File("odml.avi");
    Write_All(path, data);
    Riff_Document document;
    ASSERT_TRUE(Save_With(document, path, {{"INAM", std::string(40, 'y')}})) << document.Errors_Text();
    const Bytes saved = Read_All(path);
    const Found moved = All(saved, "ix00").at(1);
    EXPECT_EQ(saved.substr(moved.At, 8 + 40), data.substr(ix.At, 8 + 40));
    EXPECT_EQ(Get_U64(saved, All(saved, "indx").at(0).At + 8 + 24 + 16), moved.At);
}

// A standard index whose data lie in no "movi" list cannot be rebased: the
// save stops before anything is written.
TEST(Write_Index, Index_Pointing_Outside_The_Movie_Data_Stops_The_Save)
{
    Bytes data = Opendml_File(false).Data;
    const Found ix = All(data, "ix00").at(1);
    data.replace(ix.At + 8 + 12, 8, U64(uint64_t(1) << 40));
    Temp_Dir dir;
    const std::string path = dir.File("odml.avi");
    Write_All(path, data);
    Riff_Document document;
    EXPECT_FALSE(Save_With(document, path, {{"INAM", std::string(40, 'y')}}));
    EXPECT_EQ(document.Errors_Text(), "Coherency problem during AVI__movi_ix parsing\n");
    EXPECT_TRUE(Read_All(path) == data);
    EXPECT_FALSE(Has_Temporary(path));
}

} // namespace
} // namespace korvel::test

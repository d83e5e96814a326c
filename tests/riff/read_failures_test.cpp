// SPDX-License-Identifier: Apache-2.0
// Every way a read can fail, each on a small crafted file: the exception
// class and its text.
#include <gtest/gtest.h>

#include "riff/Read_Fixtures.h"
#include "riff/avi/Avi_Model.h"

namespace korvel::test {
namespace {

// Builds a table of damaged AVI byte strings and checks that reading each one ends with an exact
// outcome and message. Small builders assemble chunks and lists into bytes, Cases() pairs the
// bytes with the expected result, and one parameterised test passes each row to Read_Bytes. Most
// rows are broken in the bytes themselves; the last four instead give the reader a size taken
// before the bytes were cut short. Two tests outside the table cover the accepted side of a size
// limit and what the tree still holds after a failure. Rows share no state, so they can run in any
// order.
struct Failure_Case {
    // Becomes the test name suffix, so it must be unique and use only letters, digits and
    // underscores; GoogleTest rejects other names when it registers the tests.
    std::string Name;
    Bytes File;
    Read_Outcome Outcome;
    // Compared as a whole string, so a change of wording in the reader's message has to be made
    // here too.
    std::string What;
    // The default lets a row stop after its message; only rows that need hashing or a stale size
    // fill it.
    Read_Options Options = {};
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, a failing row
// would be shown as a dump of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const Failure_Case& c) { return out << c.Name; }

// Adds the wrapper that Valid outcomes share: Valid("small") gives "invalid AVI (small)".
std::string Valid(const std::string& text) { return "invalid AVI (" + text + ")"; }
const char Read_Error[] = "error during reading";

// The default size of 10 matches the default of Idx1_Relative, so the two can be combined without
// arguments; change one alone and rows fail on index coherency instead of their own defect. An
// even size also needs no padding byte.
Bytes Movi_Frames(int frames = 2, size_t size = 10)
{
    std::vector<Bytes> chunks;
    for (int i = 0; i < frames; ++i) chunks.push_back(Frame("00dc", size));
    return List("movi", chunks);
}

// The first frame of Movi_Frames sits right after the movi list type.
Bytes Idx1_Relative(size_t size = 10) { return Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, uint32_t(size))); }

Bytes Avi(const std::vector<Bytes>& children) { return Riff("AVI ", children); }

// The index body is the only variable part, so a row can supply a malformed one while the stream
// header and format before it stay the same.
Bytes Strl_With_Indx(const Bytes& indx_body)
{
    // 768 is the image size of 16 x 16 pixels at 3 bytes each.
    return List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25)),
                         Chunk("strf", Strf_Video(16, 16, 24, "DIB ", 768)), Chunk("indx", indx_body)});
}

// A file with one video stream whose first "movi" child is a frame and whose
// second is the given standard index body; `strl` replaces the stream list.
// Read with hashing, so that the reader visits every child of "movi".
Bytes Avi_With_Ix(const Bytes& ix_body, const Bytes& strl = Video_Strl())
{
    return Avi({Hdrl({strl}), List("movi", {Frame("00dc", 10), Chunk("ix00", ix_body)}), Idx1_Relative()});
}

// Works on its own copy, so the caller's bytes stay as they were. Four bytes replace four, which
// keeps the length and all later offsets, provided at + 4 does not pass the end.
Bytes Set_U32(Bytes b, size_t at, uint32_t v)
{
    b.replace(at, 4, U32(v));
    return b;
}

std::vector<Failure_Case> Cases()
{
    // Several rows add a single defect to this file, so it has to be readable by itself for their
    // messages to mean anything.
    const Bytes minimal = Minimal_Avi();
    // A super index of sub-type 1 marks "00dc" as a field-index stream; its
    // one entry points outside the movie data.
    const Bytes field_strl = Strl_With_Indx(Indx_Body("00dc", {0}, 1));
    // Some numbers sit just past a limit. truncated_riff_past_file_end declares a size 2 bytes
    // beyond the file. indx_three_entries_in_60_bytes has 24 + 36 bytes, but three 16-byte entries
    // need 24 + 48 = 72. In indx_entry_count_overflowing, 0x10000001 * 16 is 0x100000010, which
    // wraps to 16 in 32 bits and would match the 16 bytes supplied. "/" is the character just
    // before "0". Rows ending in {true} set the first member of Read_Options by position, so that
    // struct's order matters here.
    std::vector<Failure_Case> c = {
        // Structure (the reader itself).
        {"small_trailing_bytes", minimal + "abcd", Read_Outcome::Valid, Valid("small")},
        {"small_room_in_list", Avi({List("hdrl", {Chunk("avih", Avih(40000, 2)), Video_Strl(), "abcdef"})}),
         Read_Outcome::Valid, Valid("small")},
        {"small_list_size_field_below_4", Avi({Hdrl(), Chunk_Sized("LIST", 2, "ab")}), Read_Outcome::Valid, Valid("small")},
        {"small_zero_list_type", Avi({Hdrl(), Chunk_Sized("LIST", 4, Zeros(4))}), Read_Outcome::Valid, Valid("small")},
        {"truncated_riff_past_file_end", Set_U32(minimal, 4, uint32_t(minimal.size() - 8 + 2)),
         Read_Outcome::Valid, Valid("truncated")},
        {"truncated_child_past_list_end", Avi({List("hdrl", {Chunk("avih", Avih(40000, 2)), Chunk_Sized("JUNK", 100, "abcd")})}),
         Read_Outcome::Valid, Valid("truncated")},
        {"padding_missing_before_list", Avi({Chunk("JUNK", "abc", false), Hdrl(), Movi_Frames(), Idx1_Relative()}),
         Read_Outcome::Valid, Valid("padding")},
        {"padding_missing_at_file_end", Avi({Hdrl(), Movi_Frames(), Idx1_Relative(), Chunk("JUNK", "abc", false)}),
         Read_Outcome::Valid, Valid("padding")},
        {"no_avi_header_junk_only", Chunk("JUNK", "abcd"), Read_Outcome::Valid, Valid("no AVI header")},
        {"no_avi_header_wave", Riff("WAVE", {Chunk("fmt ", Strf_Audio(1, 2, 48000, 16))}), Read_Outcome::Valid,
         Valid("no AVI header")},
        {"body_over_16_MiB", Avi({Hdrl(), Chunk("JUNK", Zeros(0x1000001))}), Read_Outcome::Read_Chunk,
         "non-video data exceeds available memory"},
        {"headerless_region_over_16_MiB", Avi({Hdrl(), Zeros(0x1000002)}), Read_Outcome::Read_Chunk,
         "non-video data exceeds available memory"},

        // Top-level lists and the main header.
        {"two_avi_lists", minimal + minimal, Read_Outcome::Valid, Valid("2 AVI_ chunks")},
        {"avix_before_avi", Riff("AVIX", {List("movi", {Frame("00dc", 10)})}) + minimal, Read_Outcome::Valid,
         Valid("AVI chunk must be before AVIX chunk")},
        {"avix_after_avi_without_movi", Avi({Hdrl()}) + Riff("AVIX", {List("movi", {})}), Read_Outcome::Valid,
         Valid("AVI chunk must be before AVIX chunk")},
        {"two_hdrl_lists", Avi({Hdrl(), Hdrl()}), Read_Outcome::Valid, Valid("2 hdrl chunks")},
        {"two_avih_chunks", Avi({List("hdrl", {Chunk("avih", Avih(1, 2)), Chunk("avih", Avih(1, 2)), Video_Strl()})}),
         Read_Outcome::Valid, Valid("2 avih chunks")},
        {"two_dmlh_chunks", Avi({List("hdrl", {Chunk("avih", Avih(1, 2)), Video_Strl(), List("odml", {Chunk("dmlh", U32(5)), Chunk("dmlh", U32(6))})})}),
         Read_Outcome::Valid, Valid("2 dmlh chunks")},
        {"dmlh_before_avih", Avi({List("hdrl", {List("odml", {Chunk("dmlh", U32(5))}), Chunk("avih", Avih(1, 2))})}),
         Read_Outcome::Valid, Valid("avih chunk is missing")},

        // Stream lists.
        {"strf_before_strh", Avi({Hdrl({List("strl", {Chunk("strf", Strf_Video(1, 1, 24, "DIB ", 3)), Chunk("strh", Strh("vids", "DIB ", 1, 25))})})}),
         Read_Outcome::Read_Chunk, "Coherency problem during strl parsing"},
        {"two_strh_in_one_strl", Avi({Hdrl({List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25)), Chunk("strh", Strh("vids", "DIB ", 1, 25)), Chunk("strf", Strf_Video(1, 1, 24, "DIB ", 3))})})}),
         Read_Outcome::Read_Chunk, "Coherency problem during strl parsing"},
        {"first_strl_without_strf", Avi({Hdrl({List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25))}), Audio_Strl()})}),
         Read_Outcome::Read_Chunk, "Coherency problem during strl parsing"},
        {"indx_two_longs", Avi({Hdrl({Strl_With_Indx(Indx_Body(2, 0, 0, 0, "00dc", {}))})}), Read_Outcome::Valid,
         Valid("hdrl_strl_indx form is not supported")},
        {"indx_type_1", Avi({Hdrl({Strl_With_Indx(Indx_Body(4, 0, 1, 0, "00dc", {}))})}), Read_Outcome::Valid,
         Valid("hdrl_strl_indx form is not supported")},
        {"indx_sub_type_2", Avi({Hdrl({Strl_With_Indx(Indx_Body(4, 2, 0, 0, "00dc", {}))})}), Read_Outcome::Valid,
         Valid("hdrl_strl_indx form is not supported")},
        {"indx_three_entries_in_60_bytes", Avi({Hdrl({Strl_With_Indx(Indx_Body(4, 0, 0, 3, "00dc", {}) + Zeros(36))})}),
         Read_Outcome::Valid, Valid("hdrl_strl_indx form is not supported")},
        {"indx_entry_count_overflowing", Avi({Hdrl({Strl_With_Indx(Indx_Body(4, 0, 0, 0x10000001, "00dc", {}) + Zeros(16))})}),
         Read_Outcome::Valid, Valid("hdrl_strl_indx form is not supported")},

        // Movie data and indexes.
        {"data_chunk_of_missing_stream", Avi({Hdrl(), List("movi", {Frame("01wb", 10)})}), Read_Outcome::Valid,
         Valid("incohernecy between header and content ChunkId")},
        {"data_chunk_02wb_of_two_streams", Avi({Hdrl({Video_Strl(), Audio_Strl()}), List("movi", {Frame("00dc", 10), Frame("02wb", 10)})}), Read_Outcome::Valid, Valid("incohernecy between header and content ChunkId"), {true}},
        {"data_chunk_number_below_digits", Avi({Hdrl(), List("movi", {Frame("/0dc", 10)})}), Read_Outcome::Valid,
         Valid("incohernecy between header and content ChunkId")},
        {"ix_three_longs", Avi_With_Ix(Ix_Body(3, 0, 1, 1, "00dc", 0, {4}, 12)), Read_Outcome::Valid, Valid("movi___ix form is not supported"), {true}},
        {"ix_index_type_0", Avi_With_Ix(Ix_Body(2, 0, 0, 1, "00dc", 0, {4})), Read_Outcome::Valid, Valid("movi___ix form is not supported"), {true}},
        {"ix_sub_type_2", Avi_With_Ix(Ix_Body(2, 2, 1, 1, "00dc", 0, {4})), Read_Outcome::Valid, Valid("movi___ix form is not supported"), {true}},
        {"ix_entries_beyond_body", Avi_With_Ix(Ix_Body(2, 0, 1, 3, "00dc", 0, {4, 22})), Read_Outcome::Valid, Valid("movi___ix form is not supported"), {true}},
        {"ix_field_stream_two_longs", Avi_With_Ix(Ix_Body(2, 0, 1, 1, "00dc", 0, {4}), field_strl), Read_Outcome::Valid, Valid("movi___ix form is not supported"), {true}},
        {"two_idx1", Avi({Hdrl(), Movi_Frames(), Idx1_Relative(), Idx1_Relative()}), Read_Outcome::Read_Chunk,
         "2 idx1 chunks, not supported"},
        {"idx1_before_movi", Avi({Hdrl(), Idx1_Relative(), Movi_Frames()}), Read_Outcome::Read_Chunk,
         "idx1 is before movi chunk, or movi chunk has no frame, not supported"},
        {"idx1_after_movi_without_frame", Avi({Hdrl(), List("movi", {Chunk("JUNK", "ab")}), Idx1_Relative()}),
         Read_Outcome::Read_Chunk, "idx1 is before movi chunk, or movi chunk has no frame, not supported"},
        {"idx1_without_data_entry", Avi({Hdrl(), Movi_Frames(), Chunk("idx1", Idx1_Entry("ix00", 0, 4, 10) + Idx1_Entry("JUNK", 0, 4, 10))}),
         Read_Outcome::Read_Chunk, "index data has no frame reference?"},
        {"idx1_size_differs", Avi({Hdrl(), Movi_Frames(), Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, 11))}),
         Read_Outcome::Read_Chunk, "index data (size) not coherent"},
        {"idx1_position_differs", Avi({Hdrl(), Movi_Frames(), Chunk("idx1", Idx1_Entry("00dc", 0x10, 8, 10))}),
         Read_Outcome::Read_Chunk, "index data (position) is not coherent"},
    };

    // Files that shrank after their size was taken: every read beyond the
    // real end is short.
    const Bytes padded = Avi({Hdrl(), List("movi", {Frame("00dc", 11)}), Idx1_Relative(11)});
    // Counts back from the end: idx1 takes 8 + 16 = 24 bytes, and the 11-byte frame with its
    // padding byte takes 12. The result is the offset of the frame's first body byte.
    const size_t frame_body = padded.size() - 24 - 12; // before the idx1 chunk and the padded frame body
    Read_Options stale;
    stale.Stale_Size = padded.size();
    // Cuts off exactly the idx1 chunk, so the data end on a chunk boundary while the stale size
    // still promises 24 more bytes; the next header read finds nothing.
    c.push_back({"short_header_read", padded.substr(0, padded.size() - 24), Read_Outcome::Read, Read_Error, stale});
    // Keeps 5 of the 11 body bytes, so the padding byte at frame_body + 11 is gone too.
    c.push_back({"short_padding_read", padded.substr(0, frame_body + 5), Read_Outcome::Read, Read_Error, stale});
    // Copied from stale to keep the same size; the next row uses the same cut as the one above and
    // differs only in hashing.
    Read_Options stale_hash = stale;
    stale_hash.Md5_Generate = true;
    c.push_back({"short_data_read_while_hashing", padded.substr(0, frame_body + 5), Read_Outcome::Read, Read_Error, stale_hash});
    const Bytes junk = Avi({Hdrl(), Chunk("JUNK", Zeros(100)), Movi_Frames(), Idx1_Relative()});
    Read_Options stale_junk;
    stale_junk.Stale_Size = junk.size();
    // 12 bytes of RIFF header, then hdrl, then 50 bytes of the JUNK chunk: its 8-byte header and
    // 42 of its 100 body bytes. The header is whole, so the shortfall comes in the body.
    c.push_back({"short_body_load", junk.substr(0, 12 + Hdrl().size() + 50), Read_Outcome::Read, Read_Error, stale_junk});
    return c;
}

class Read_Failure : public ::testing::TestWithParam<Failure_Case> {};

TEST_P(Read_Failure, Ends_With_Its_Exception_And_Text)
{
    const Failure_Case& c = GetParam();
    const Read_Result r = Read_Bytes(c.File, c.Options);
    // Stops here if the file did not open, since the outcome and text would then say nothing about
    // the defect.
    ASSERT_TRUE(r.Opened);
    // Comparing names makes a mismatch readable in the log, and the std::string on one side forces
    // a comparison of text, not of pointers.
    EXPECT_EQ(Outcome_Name(r.Outcome), std::string(Outcome_Name(c.Outcome)));
    EXPECT_EQ(r.What, c.What);
}

// Cases() is evaluated while tests are being registered, before the first one runs, and every
// row's bytes stay in memory from then on, including the two above 16 MiB.
INSTANTIATE_TEST_SUITE_P(Crafted, Read_Failure, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Failure_Case>& info) { return info.param.Name; });

// A region whose size reaches exactly the end of its list is accepted; one
// byte more is "truncated" (the other side of truncated_child_past_list_end).
TEST(Read_Failure_Boundaries, Size_Reaching_The_List_End_Exactly)
{
    // The declared size of 4 equals the bytes present, so JUNK ends where hdrl ends.
    const Bytes hdrl_exact = List("hdrl", {Chunk("avih", Avih(40000, 2)), Video_Strl(), Chunk_Sized("JUNK", 4, "abcd")});
    const Bytes ok = Avi({hdrl_exact, Movi_Frames(), Idx1_Relative()});
    // Also shows that the surrounding file is sound, so the failure below can only come from the
    // one changed size.
    EXPECT_EQ(Read_Bytes(ok).Outcome, Read_Outcome::Ok);

    // Declares 5 with 4 bytes present. The file itself goes on with movi and idx1, so the size is
    // too large only for the enclosing hdrl list.
    const Bytes hdrl_over = List("hdrl", {Chunk("avih", Avih(40000, 2)), Video_Strl(), Chunk_Sized("JUNK", 5, "abcd")});
    const Read_Result over = Read_Bytes(Avi({hdrl_over, Movi_Frames(), Idx1_Relative()}));
    EXPECT_EQ(over.What, Valid("truncated"));
}

// The exception ends the walk but the tree keeps what was read, and the
// per-file records that point into it stay valid.
TEST(Read_Failure_Boundaries, Tree_Keeps_The_Nodes_Read_So_Far)
{
    const Read_Result r = Read_Bytes(Avi({Hdrl(), Movi_Frames(), Idx1_Relative(), Idx1_Relative()}));
    // Asserted first because the child counts and positions below hold only if the read stopped at
    // the second idx1.
    ASSERT_EQ(r.What, "2 idx1 chunks, not supported");
    const Riff_Global& g = *r.Root->Shared;
    ASSERT_EQ(r.Root->Children.size(), 1u);
    const Riff_Base& avi = *r.Root->Children[0];
    ASSERT_EQ(avi.Children.size(), 4u); // hdrl, movi, idx1, the refused second idx1
    // Still the first idx1, at index 2: the refused one at index 3 has not replaced it.
    EXPECT_EQ(Avi_Of(g).Idx1, avi.Children[2].get());
    ASSERT_EQ(Avi_Of(g).Movi_Chunks.size(), 1u);
    // Compares addresses, so the record must point at the very node the tree owns; r has to stay
    // alive while these pointers are used.
    EXPECT_EQ(Avi_Of(g).Movi_Chunks[0], avi.Children[1].get());
}

} // namespace
} // namespace korvel::test

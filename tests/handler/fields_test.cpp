// SPDX-License-Identifier: Apache-2.0
// Field access: the vocabulary of names, Get, Set and Remove with their
// change lines, the history behind Is_Changed, and IsFileValue.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include "support/Riff_Builder.h"
#include "tests/handler/fields_doc.h"
#include "util/Four_CC.h"
#include "util/Text.h"

namespace korvel {
namespace {

using namespace korvel::test;

// Pointers to members, so that a table row can name a store without a document; applied to one
// with Doc.Values.*slot.
constexpr Slot Info = &Field_Values::Info;
constexpr Slot Tdat = &Field_Values::Tdat;
constexpr Slot Xmp = &Field_Values::Xmp;
constexpr Slot Axml = &Field_Values::Axml;
constexpr Slot Ixml = &Field_Values::Ixml;
constexpr Slot Md5_Stored = &Field_Values::Md5_Stored;
constexpr Slot Md5_Generated = &Field_Values::Md5_Generated;

// Walks one table through the four lookups of a name. Typed case must not matter: INFO codes come
// out in upper case, the other names in lower case.
TEST(Field_Vocabulary, Canonical_Name_Store_And_Chunk)
{
    const struct {
        const char* name;
        const char* canonical;
        Slot slot; // null: no store
        // The outer chunk or list, and below it the chunk inside that list. A sub of 0 means that
        // the value is the body of the outer chunk, or, for "tdat", that the name stands for the
        // whole group. "INFO" as a group has its own code as sub instead.
        uint32_t chunk;
        uint32_t sub;
    } cases[] = {
        {"errors", "errors", nullptr, 0, 0},
        {"Information", "information", nullptr, 0, 0},
        {"FileName", "filename", nullptr, 0, 0},
        {"version", "version", nullptr, 0, 0},
        {"FrameRate", "framerate", nullptr, 0, 0},
        {"XMP", "xmp", Xmp, Four_CC("_PMX"), 0},
        {"aXML", "axml", Axml, Four_CC("aXML"), 0},
        {"IXML", "ixml", Ixml, Four_CC("iXML"), 0},
        {"MD5Stored", "md5stored", Md5_Stored, Four_CC("MD5 "), 0},
        {"md5generated", "md5generated", Md5_Generated, Four_CC("MD5 "), 0},
        {"tc_A", "tc_a", Tdat, Four_CC("Tdat"), Four_CC("tc_A")},
        {"TC_O", "tc_o", Tdat, Four_CC("Tdat"), Four_CC("tc_O")},
        {"rn_a", "rn_a", Tdat, Four_CC("Tdat"), Four_CC("rn_A")},
        {"Rn_O", "rn_o", Tdat, Four_CC("Tdat"), Four_CC("rn_O")},
        {"TDAT", "tdat", Tdat, Four_CC("Tdat"), 0},
        {"iarl", "IARL", Info, Four_CC("INFO"), Four_CC("IARL")},
        {"IDIT", "IDIT", Info, Four_CC("INFO"), Four_CC("IDIT")},
        {"info", "INFO", Info, Four_CC("INFO"), Four_CC("INFO")},
        {"icmd", "ICMD", Info, Four_CC("INFO"), Four_CC("ICMD")},
        {"core", "CORE", Info, Four_CC("INFO"), Four_CC("CORE")},
        {"a_b1", "A_B1", Info, Four_CC("INFO"), Four_CC("A_B1")},
        // Four letters, but kept lower case.
        {"BEXT", "bext", Info, Four_CC("INFO"), Four_CC("BEXT")},
        {"umid", "umid", Info, Four_CC("INFO"), Four_CC("UMID")},
        {"Description", "description", nullptr, 0, 0},
        {"history", "codinghistory", nullptr, 0, 0},
        {"CodingHistory", "codinghistory", nullptr, 0, 0},
        {"TimeReference (translated)", "timereference (translated)", nullptr, 0, 0},
        {"LoudnessValue", "loudnessvalue", nullptr, 0, 0},
        {"abc", "abc", nullptr, 0, 0},
        {"ABCDE", "abcde", nullptr, 0, 0},
        {"", "", nullptr, 0, 0},
    };
    Fields_Doc d;
    // Has no chunk tree, so Field_Store must give null even for names that have a slot.
    Riff_Document no_tree;
    for (const auto& c : cases) {
        EXPECT_EQ(Riff_Document::Field_Canonical(c.name), c.canonical) << c.name;
        // Compares the address of the slot in Values, not of a Value_Store. That is why the test
        // works although no store has been created in `d`.
        EXPECT_EQ(d.Doc.Field_Store(c.name), c.slot ? &(d.Doc.Values.*c.slot) : nullptr) << c.name;
        EXPECT_EQ(no_tree.Field_Store(c.name), nullptr) << c.name;
        EXPECT_EQ(Riff_Document::Field_ChunkId(c.name), c.chunk) << c.name;
        EXPECT_EQ(Riff_Document::Field_SubId(c.name), c.sub) << c.name;
    }
}

// Every bext name, however typed, keeps its lower-case form (four-letter
// ones are no INFO codes) and is stored nowhere: an AVI file can not hold it.
TEST(Field_Vocabulary, Bext_Names_Stay_Lower_Case_And_Are_Not_Stored)
{
    for (std::string_view bext : Bext_Fields) {
        const std::string name(bext);
        SCOPED_TRACE(name);
        // "history" is an alias, the one name here whose canonical form is another word.
        const std::string canonical = name == "history" ? "codinghistory" : name;
        // Typed in upper case because that is the harder form: a four-letter name such as UMID has
        // the shape of an INFO code, and would turn into one if the bext names were not looked up
        // first.
        EXPECT_EQ(Riff_Document::Field_Canonical(To_Upper(name)), canonical);
        EXPECT_FALSE(Riff_Document::Is_Stored_Field(name));
    }
}

// The values a file might have been read with.
struct Read_Doc : Fields_Doc {
    // Put writes past Set, so these values have no history and count as the file's own. Some are
    // chosen for the joined texts: rn_a holds a comma and rn_o holds quotes, which both force
    // quoting. Of the four Tdat fields tc_o is left out, to show an empty cell.
    Read_Doc()
    {
        Put(Info, "IARL", "US, Archive").Put(Info, "INAM", "Night Train").Put(Info, "IMIT", "last");
        Put(Info, "ICMD", "cmd").Put(Info, "bext", "b");
        Put(Tdat, "tc_a", "01:00:00:00").Put(Tdat, "rn_a", "1,2").Put(Tdat, "rn_o", "say \"hi\"");
        Put(Xmp, "xmp", "<x/>").Put(Md5_Stored, "md5stored", std::string(32, 'a'));
        Doc.Vid_FrameRate = "25.000";
        Doc.Error("e1");
        Doc.Information("i1");
        // Empties the pending messages, so that a test's first Take_Errors or Take_Information
        // shows just what its own calls said. The texts "e1" and "i1" stay readable through
        // Errors_Text and Information_Text.
        Doc.Take_Messages();
    }
};

// The joined rows show the fixed cell positions. In INFO, IARL is cell 1, ten commas lead to INAM
// in cell 11, and nine more to IMIT in cell 20. In Tdat the order is tc_a, tc_o, rn_a, rn_o; a
// cell with a comma or quotes is quoted and its inner quotes are doubled.
TEST(Field_Get, Values_By_Name)
{
    Read_Doc d;
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"FrameRate", "25.000"},
        {"framerate", ""}, // only the exact spelling
        {"errors", "e1\n"},
        {"ERRORS", "e1\n"},
        {"information", "i1\n"},
        {"filename", ""},
        {"version", ""},
        {"iarl", "US, Archive"},
        {"INAM", "Night Train"},
        {"ICMD", "cmd"},
        {"IART", ""},
        {"BEXT", "b"},
        {"Xmp", "<x/>"},
        {"axml", ""},
        {"md5stored", std::string(32, 'a')},
        {"TC_A", "01:00:00:00"},
        {"tc_o", ""},
        {"tdat", "01:00:00:00,,\"1,2\",\"say \"\"hi\"\"\""},
        {"INFO", "\"US, Archive\"" + std::string(10, ',') + "Night Train" + std::string(9, ',') + "last"},
        {"description", ""},
        {"history", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(d.Doc.Get(c.name), c.value) << c.name;
}

// A missing store gives empty text, while an existing store without values gives the bare
// separators: 3 commas for the 4 Tdat fields, 19 for the 20 INFO fields.
TEST(Field_Get, Joined_Families_Need_Their_Store)
{
    Fields_Doc empty;
    EXPECT_EQ(empty.Doc.Get("tdat"), "");
    EXPECT_EQ(empty.Doc.Get("info"), "");
    empty.Make_Store(Tdat).Make_Store(Info);
    EXPECT_EQ(empty.Doc.Get("tdat"), ",,,");
    EXPECT_EQ(empty.Doc.Get("info"), std::string(19, ','));
}

// The message texts and the frame rate do not depend on the tree or on IsParsed; the stored values
// need both.
TEST(Field_Get, Before_A_Read_Only_The_Message_Texts)
{
    Riff_Document no_tree;
    no_tree.Error("e");
    no_tree.Information("i");
    no_tree.Take_Messages();
    no_tree.Vid_FrameRate = "25.000";
    EXPECT_EQ(no_tree.Get("errors"), "e\n");
    EXPECT_EQ(no_tree.Get("information"), "i\n");
    EXPECT_EQ(no_tree.Get("FrameRate"), "25.000");
    EXPECT_EQ(no_tree.Get("IARL"), "");

    // Here the stores are filled, so the empty answers come from IsParsed alone.
    Read_Doc unread;
    unread.Doc.IsParsed = false;
    EXPECT_EQ(unread.Doc.Get("IARL"), "");
    EXPECT_EQ(unread.Doc.Get("tdat"), "");
    EXPECT_EQ(unread.Doc.Get("errors"), "e1\n");
}

// One call of Set on a fresh Read_Doc and what must be seen afterwards. An empty `information`
// demands that no change line is said; "<absent>" in `stored` means that there is no store or no
// such key.
struct Set_Case {
    const char* name;
    std::string value;
    bool result;
    Slot slot; // where the value lands (null: nothing to check)
    const char* key;
    std::string stored;
    std::string information; // the change line, without "clip.avi: "
};

TEST(Field_Set, Stores_And_Reports_The_Change)
{
    // Line ends are paired from left to right. In "a\nb\rc\r\nd\n\re" the pairs CR LF and LF CR
    // count as one end each, which gives four. "\r\r\n\n" splits into CR, CR LF and LF, so three
    // ends are stored and six spaces shown. A removal stores an empty value and keeps the key, and
    // XML values are shown as "(XML data)", not in full.
    const Set_Case cases[] = {
        {"iarl", "FR, Paris", true, Info, "IARL", "FR, Paris", "IARL, US, Archive --> FR, Paris"},
        {"IARL", "US, Archive", true, Info, "IARL", "US, Archive", ""}, // the same value
        {"IARL", "NOCHANGE", true, Info, "IARL", "US, Archive", ""},
        {"ICOP", "(c) me", true, Info, "ICOP", "(c) me", "ICOP, (empty) --> (c) me"},
        {"IARL", "", true, Info, "IARL", "", "IARL, US, Archive --> (removed)"},
        {"ISBJ", "", true, nullptr, "", "", ""}, // already empty
        {"tc_A", "02:00:00:00", true, Tdat, "tc_a", "02:00:00:00", "tc_a, 01:00:00:00 --> 02:00:00:00"},
        {"TC_O", "02:00:00:00", true, Tdat, "tc_o", "02:00:00:00", "tc_o, (empty) --> 02:00:00:00"},
        {"rn_O", "12", true, Tdat, "rn_o", "12", "rn_o, say \"hi\" --> 12"},
        {"tdat", "a,b", true, Tdat, "tdat", "a,b", "tdat, (empty) --> a,b"},
        {"XMP", "<b/>", true, Xmp, "xmp", "<b/>", "xmp, (XML data) --> (XML data)"},
        {"xmp", "", true, Xmp, "xmp", "", "xmp, (XML data) --> (removed)"},
        {"aXML", "<a/>", true, Axml, "axml", "<a/>", "axml, (empty) --> (XML data)"},
        {"ixml", "", true, Ixml, "ixml", "<absent>", ""}, // no store, nothing to remove
        {"md5generated", std::string(32, 'A'), true, Md5_Generated, "md5generated", std::string(32, 'A'),
         "md5generated, (empty) --> " + std::string(32, 'A')},
        // Line ends: stored as CR LF, shown as spaces.
        {"ICMT", "a\nb\rc\r\nd\n\re", true, Info, "ICMT", "a\r\nb\r\nc\r\nd\r\ne", "ICMT, (empty) --> a  b  c  d  e"},
        {"ICMT", "\r\r\n\n", true, Info, "ICMT", "\r\n\r\n\r\n", "ICMT, (empty) --> " + std::string(6, ' ')},
        // Exactly "file://" names no file.
        {"INAM", "file://", true, Info, "INAM", "file://", "INAM, Night Train --> file://"},
        // Names Set accepts without storing.
        {"filename", "x", true, nullptr, "", "", ""},
        {"Version", "x", true, nullptr, "", "", ""},
        {"errors", "x", true, nullptr, "", "", ""},
        {"information", "x", true, nullptr, "", "", ""},
        // Names without a store fail silently.
        {"description", "x", false, nullptr, "", "", ""},
        {"history", "x", false, nullptr, "", "", ""},
        {"codinghistory", "x", false, nullptr, "", "", ""},
        {"FrameRate", "30", false, nullptr, "", "", ""},
        {"something", "x", false, nullptr, "", "", ""},
    };
    for (const Set_Case& c : cases) {
        // Made anew for each case, since a value or history left by an earlier case would change
        // the "old" side of the next change line.
        Read_Doc d;
        EXPECT_EQ(d.Doc.Set(c.name, c.value), c.result) << c.name << "=" << c.value;
        if (c.slot) {
            EXPECT_EQ(d.Value(c.slot, c.key), c.stored) << c.name;
        }
        // Checked for the failing cases as well: a name without a store must give neither a change
        // line nor an error.
        EXPECT_EQ(d.Take_Information(), c.information.empty() ? "" : "clip.avi: " + c.information + "\n") << c.name;
        EXPECT_EQ(d.Take_Errors(), "") << c.name;
        // Change lines go to the stream only.
        EXPECT_EQ(d.Doc.Information_Text(), "i1\n");
    }
}

// INFO codes that the save never writes were logged as changes and then
// dropped; they are refused, with the reason, and nothing is stored.
TEST(Field_Set, Codes_That_Are_Never_Saved_Are_Refused)
{
    // The refusal quotes this list word for word, so adding or moving a saved code changes the
    // message. The first 20 codes are those of the joined INFO text, in the same order.
    const std::string saved = "(IARL IART ICMS ICMT ICOP ICRD IENG IGNR IKEY IMED INAM IPRD ISBJ ISFT ISRC ISRF ITCH ISMP "
                              "IDIT IMIT AGES CMNT CODE COMM DIRC DISP DTIM GENR IAS1 IAS2 IAS3 IAS4 IAS5 IAS6 IAS7 "
                              "IAS8 IAS9 IBSU ICAS ICDS ICNM ICNT ICRP IDIM IDPI IDST IEDT IENC IFRM ILGT ILGU ILIU "
                              "ILNG IMBI IMBU IMIU IMUS IPDS IPLT IPRO IPRT IRIP IRTD ISGN ISHP ISTD ISTR ITRK IWEB "
                              "IWMU IWRI LANG LOCA PRT1 PRT2 RATE STAR STAT TAPE TCDO TCOD TITL TLEN TORG TRCK TURL "
                              "TVER VMAJ VMIN YEAR)";
    // These names all lead to the Info store, so finding a store is not enough for Set to accept a
    // name. "core" is refused here although Remove takes it as a group.
    for (const char* name : {"info", "bext", "umid", "core", "IXYZ", "ICMD"}) {
        Read_Doc d;
        const std::string canonical = Riff_Document::Field_Canonical(name);
        // Read_Doc already holds ICMD and bext, so for these two the check is that the old value
        // survives; for the other names it is that no key appears.
        const std::string before = d.Value(Info, canonical.c_str());
        EXPECT_FALSE(d.Doc.Set(name, "x")) << name;
        EXPECT_EQ(d.Take_Errors(), "clip.avi: " + canonical + " is refused: it is not one of the INFO fields that are saved "
                                       + saved + "\n");
        EXPECT_EQ(d.Take_Information(), "") << name;
        EXPECT_EQ(d.Value(Info, canonical.c_str()), before) << name;
    }
}

TEST(Field_Set, Old_Display_Is_The_Stored_Value_Exactly)
{
    Fields_Doc d;
    // Put straight into the store, as if read from a file. The old side of the change line shows
    // its CR LF unchanged, whereas the new side of a change shows line ends as spaces.
    d.Put(Info, "ICMT", "a\r\nb");
    EXPECT_TRUE(d.Doc.Set("ICMT", "c"));
    EXPECT_EQ(d.Take_Information(), "clip.avi: ICMT, a\r\nb --> c\n");
}

TEST(Field_Set, A_Family_Store_Is_Created_By_The_First_Value)
{
    // Starts without stores, unlike Read_Doc, so Set has to create the Info store itself.
    Fields_Doc d;
    EXPECT_TRUE(d.Doc.Set("ICOP", "(c) 2019"));
    ASSERT_NE(d.Doc.Values.Info, nullptr);
    EXPECT_EQ(d.Take_Information(), "clip.avi: ICOP, (empty) --> (c) 2019\n");
    EXPECT_TRUE(d.Doc.Is_Changed("icop"));
    EXPECT_TRUE(d.Doc.Remove("ICOP"));
    EXPECT_EQ(d.Take_Information(), "clip.avi: ICOP, (c) 2019 --> (removed)\n");
    // The file had no ICOP, so an empty value equals the file's and the field no longer counts as
    // changed, although it was set and removed in between.
    EXPECT_FALSE(d.Doc.Is_Changed("ICOP"));
}

TEST(Field_Set, File_Values)
{
    Temp_Dir dir;
    const std::string path = dir.File("value.xml");
    // The length is passed because the literal holds a NUL: 8 bytes of XML, the NUL and 4 bytes of
    // tail make 13.
    Write_All(path, Bytes("<a>\n</a>\0tail", 13));
    Fields_Doc d;
    // The file's bytes up to the first NUL, its line ends as they are.
    EXPECT_TRUE(d.Doc.Set("xmp", "file://" + path));
    EXPECT_EQ(d.Value(Xmp, "xmp"), "<a>\n</a>");
    EXPECT_EQ(d.Take_Information(), "clip.avi: xmp, (empty) --> (XML data)\n");
    // A value from a file keeps its single LF, where a typed one would be stored with CR LF. The
    // change line still shows the line end as a space.
    EXPECT_TRUE(d.Doc.Set("ICMT", "file://" + path));
    EXPECT_EQ(d.Value(Info, "ICMT"), "<a>\n</a>");
    EXPECT_EQ(d.Take_Information(), "clip.avi: ICMT, (empty) --> <a> </a>\n");

    const std::string empty_file = dir.File("empty.xml");
    Write_All(empty_file, "");
    // There must be an old value here, to show that an empty file clears it and is not taken as a
    // failure.
    d.Put(Axml, "axml", "<old/>");
    EXPECT_TRUE(d.Doc.Set("axml", "file://" + empty_file));
    EXPECT_EQ(d.Value(Axml, "axml"), "");

    const std::string missing = "file://" + dir.File("missing.xml");
    EXPECT_FALSE(d.Doc.Set("aXML", missing));
    EXPECT_EQ(d.Take_Errors(), "clip.avi: Malformed input (axml file " + dir.File("missing.xml") + ", File does not exist)\n");
    // Refusals are said as messages and stay out of Errors_Text; the same holds for the overwrite
    // and missing-tree errors below.
    EXPECT_EQ(d.Doc.Errors_Text(), "");
    // A folder cannot be read as a value either.
    EXPECT_FALSE(d.Doc.Set("ixml", "file://" + dir.Path));
    EXPECT_EQ(d.Take_Errors(), "clip.avi: Malformed input (ixml file " + dir.Path + ", File does not exist)\n");
    // The refused value must not leave an empty store behind, because a store that exists changes
    // what the joined families return.
    EXPECT_EQ(d.Doc.Values.Ixml, nullptr);
}

// A value that breaks the rules of its field gives one error line and leaves neither a key nor a
// change line. "2024-01-01" already fails at its first three characters, where a week day such as
// "Sat" is needed.
TEST(Field_Set, Validation_Refuses_A_Value)
{
    Read_Doc d;
    EXPECT_FALSE(d.Doc.Set("idit", "2024-01-01"));
    EXPECT_EQ(d.Take_Errors(), "clip.avi: malformed input, IDIT 1st to 3rd characters must be a 3-letter week "
                               "(first letter uppercase) (INFO Requirements)\n");
    EXPECT_EQ(d.Value(Info, "IDIT"), "<absent>");
    EXPECT_EQ(d.Take_Information(), "");
}

TEST(Field_Set, Reject_Overwrite_Fills_Only_Empty_Fields)
{
    Read_Doc d;
    d.Doc.Settings.Reject_Overwrite = true;
    EXPECT_FALSE(d.Doc.Set("IARL", "FR, Paris"));
    EXPECT_EQ(d.Take_Errors(), "clip.avi: overwriting is not authorized (IARL)\n");
    // A removal also replaces a value, so it is refused with the same message as a Set.
    EXPECT_FALSE(d.Doc.Remove("IARL"));
    EXPECT_EQ(d.Take_Errors(), "clip.avi: overwriting is not authorized (IARL)\n");
    EXPECT_EQ(d.Value(Info, "IARL"), "US, Archive");
    // A refused change must leave no trace in the history either, or a later save would rebuild
    // the chunk.
    EXPECT_FALSE(d.Doc.Is_Changed("IARL"));
    EXPECT_EQ(d.Doc.Errors_Text(), "e1\n");

    EXPECT_TRUE(d.Doc.Set("IARL", "US, Archive")); // the same value is no overwrite
    // ICOP has no value in Read_Doc and axml has no store at all; both count as empty, so filling
    // them is allowed.
    EXPECT_TRUE(d.Doc.Set("ICOP", "(c)"));
    EXPECT_TRUE(d.Doc.Set("aXML", "<a/>")); // a new family
    EXPECT_EQ(d.Take_Errors(), "");
    EXPECT_EQ(d.Take_Information(), "clip.avi: ICOP, (empty) --> (c)\nclip.avi: axml, (empty) --> (XML data)\n");
    // Once filled, the new value is protected too.
    EXPECT_FALSE(d.Doc.Set("ICOP", "(d)"));
    EXPECT_EQ(d.Take_Errors(), "clip.avi: overwriting is not authorized (ICOP)\n");
}

// Two states that both refuse changes, but differently: without a tree there is an internal error,
// with a tree that was not parsed the call fails silently.
TEST(Field_Set, Without_A_Tree_Or_A_Read)
{
    Riff_Document no_tree;
    EXPECT_FALSE(no_tree.Set("IARL", "x"));
    EXPECT_FALSE(no_tree.Remove("IARL"));
    // The group name gives a single error line, not one per field, since the tree is tested before
    // the group is walked.
    EXPECT_FALSE(no_tree.Remove("core"));
    // The name in front of a message comes from the tree, so "(No file name)" stands in its place
    // here.
    EXPECT_EQ(Lines_Of(no_tree.Messages(), Severity::Error),
              "(No file name): Internal error\n(No file name): Internal error\n(No file name): Internal error\n");
    EXPECT_EQ(no_tree.Errors_Text(), "");
    // Ignored names are still refused first: the tree test comes first.
    EXPECT_FALSE(no_tree.Set("filename", "x"));

    Read_Doc unread;
    unread.Doc.IsParsed = false;
    EXPECT_FALSE(unread.Doc.Set("IARL", "x"));
    EXPECT_FALSE(unread.Doc.Remove("IARL"));
    // With a tree present, the names that Set ignores succeed even before a read; the same call
    // failed above where there was no tree.
    EXPECT_TRUE(unread.Doc.Set("filename", "x"));
    EXPECT_EQ(unread.Take_Errors(), "");
    EXPECT_EQ(unread.Take_Information(), "");
    EXPECT_EQ(unread.Value(Info, "IARL"), "US, Archive");
}

// Is_Changed compares the current value with the file's, not with the last one set. The history
// keeps the file's value in front for this, however often the field changes.
TEST(Field_History, Changed_Then_Changed_Back)
{
    Read_Doc d;
    EXPECT_FALSE(d.Doc.Is_Changed("IARL"));
    EXPECT_TRUE(d.Doc.IsFileValue("IARL", "US, Archive"));

    ASSERT_TRUE(d.Doc.Set("IARL", "FR, Paris"));
    EXPECT_TRUE(d.Doc.Is_Changed("iarl"));
    // IsFileValue goes on answering for the value that was read, even after another one has taken
    // its place.
    EXPECT_TRUE(d.Doc.IsFileValue("IARL", "US, Archive"));
    EXPECT_FALSE(d.Doc.IsFileValue("IARL", "FR, Paris"));

    ASSERT_TRUE(d.Doc.Set("IARL", "DE, Berlin"));
    ASSERT_TRUE(d.Doc.Set("IARL", "FR, Paris"));
    EXPECT_TRUE(d.Doc.Is_Changed("IARL"));
    // Three changes replaced US, then FR, then DE, and the list holds these in that order. The
    // current value FR, Paris is found here because it had been replaced once before.
    EXPECT_EQ(d.Doc.Values.Info->History.at("IARL"),
              (std::vector<std::string>{"US, Archive", "FR, Paris", "DE, Berlin"}));

    ASSERT_TRUE(d.Doc.Set("IARL", "US, Archive"));
    EXPECT_FALSE(d.Doc.Is_Changed("IARL"));
    EXPECT_TRUE(d.Doc.IsFileValue("IARL", "US, Archive"));
    // Going back to the file's value must not drop or reorder the front entry, as later
    // comparisons depend on it.
    EXPECT_EQ(d.Doc.Values.Info->History.at("IARL").front(), "US, Archive");

    // The "tc_A" spellings name one field.
    ASSERT_TRUE(d.Doc.Set("TC_A", "02:00:00:00"));
    EXPECT_TRUE(d.Doc.Is_Changed("tc_A"));
    EXPECT_TRUE(d.Doc.IsFileValue("tc_a", "01:00:00:00"));
}

// A save rebuilds the chunk of each field whose value is no longer the
// file's, in the order of the vocabulary, and nothing for a field changed
// back or a group name ("tdat") that no chunk holds.
TEST(Field_History, A_Save_Rebuilds_The_Chunks_Of_Changed_Fields_Only)
{
    // The fields are set in an order unlike that of the result: YEAR comes first here and last in
    // the list, so the order can not stem from the calls.
    Read_Doc d;
    EXPECT_TRUE(d.Doc.Fields_To_Save().empty());
    ASSERT_TRUE(d.Doc.Set("YEAR", "1999"));
    ASSERT_TRUE(d.Doc.Set("IARL", "FR, Paris"));
    // Back to the value that was read, so IARL must be missing from the list in spite of its
    // history.
    ASSERT_TRUE(d.Doc.Set("IARL", "US, Archive"));
    ASSERT_TRUE(d.Doc.Set("inam", "Day Train"));
    ASSERT_TRUE(d.Doc.Set("tdat", "a,b"));
    ASSERT_TRUE(d.Doc.Set("TC_O", "02:00:00:00"));
    // Emptying a field is a change as well. It has to be listed, or the save would leave the old
    // chunk in the file.
    ASSERT_TRUE(d.Doc.Set("Xmp", ""));
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    // Reduced to pairs of ids, which can be compared and show at once which chunk is meant; a sub
    // id of 0 marks a chunk that stands by itself.
    for (const Riff_Document::Field_Key* key : d.Doc.Fields_To_Save()) chunks.emplace_back(key->Chunk_Id, key->Sub_Id);
    EXPECT_EQ(chunks, (std::vector<std::pair<uint32_t, uint32_t>>{{Four_CC("_PMX"), 0},
                                                                  {Four_CC("Tdat"), Four_CC("tc_O")},
                                                                  {Four_CC("INFO"), Four_CC("INAM")},
                                                                  {Four_CC("INFO"), Four_CC("YEAR")}}));
}

// A field without a value is treated as one whose file value is empty. Therefore "" matches and
// "x" does not, whether the name is unknown, the store or the key is missing, or there is no tree.
TEST(Field_History, Fields_Without_A_Store)
{
    Fields_Doc d;
    EXPECT_FALSE(d.Doc.Is_Changed("IARL"));
    EXPECT_FALSE(d.Doc.Is_Changed("description"));
    EXPECT_TRUE(d.Doc.IsFileValue("IARL", ""));
    EXPECT_FALSE(d.Doc.IsFileValue("IARL", "x"));
    EXPECT_TRUE(d.Doc.IsFileValue("description", ""));
    EXPECT_FALSE(d.Doc.IsFileValue("description", "x"));

    // The store now exists but holds no IARL key, and the answers must not differ from those
    // without a store.
    d.Make_Store(Info);
    EXPECT_TRUE(d.Doc.IsFileValue("IARL", ""));
    EXPECT_FALSE(d.Doc.IsFileValue("IARL", "x"));

    Riff_Document no_tree;
    EXPECT_FALSE(no_tree.Is_Changed("IARL"));
    EXPECT_TRUE(no_tree.IsFileValue("IARL", ""));
    EXPECT_FALSE(no_tree.IsFileValue("IARL", "x"));
}

TEST(Field_Remove, One_Field)
{
    Read_Doc d;
    EXPECT_TRUE(d.Doc.Remove("IARL"));
    EXPECT_EQ(d.Take_Information(), "clip.avi: IARL, US, Archive --> (removed)\n");
    // The key stays with an empty value, where "<absent>" would mean that it was erased.
    EXPECT_EQ(d.Value(Info, "IARL"), "");
    EXPECT_TRUE(d.Doc.Is_Changed("IARL"));
    EXPECT_TRUE(d.Doc.Remove("xmp"));
    EXPECT_EQ(d.Take_Information(), "clip.avi: xmp, (XML data) --> (removed)\n");
    // Names are used as given: no validation, no "NOCHANGE" test.
    EXPECT_TRUE(d.Doc.Remove("IDIT"));
    EXPECT_FALSE(d.Doc.Remove("description"));
    EXPECT_EQ(d.Take_Information(), "");
}

// The group name "core" stands for the 4 Tdat fields followed by the 20 INFO fields, emptied one
// after the other in that order. Fields without a value, such as tc_o here, add no line.
TEST(Field_Remove, Core_Empties_The_Tdat_And_Info_Fields)
{
    Read_Doc d;
    EXPECT_TRUE(d.Doc.Remove("CORE"));
    EXPECT_EQ(d.Take_Information(),
              "clip.avi: tc_a, 01:00:00:00 --> (removed)\n"
              "clip.avi: rn_a, 1,2 --> (removed)\n"
              "clip.avi: rn_o, say \"hi\" --> (removed)\n"
              "clip.avi: IARL, US, Archive --> (removed)\n"
              "clip.avi: INAM, Night Train --> (removed)\n"
              "clip.avi: IMIT, last --> (removed)\n");
    EXPECT_EQ(d.Doc.Get("INAM"), "");
    // Only the 24 fields: other INFO codes and the other families stay.
    EXPECT_EQ(d.Doc.Get("ICMD"), "cmd");
    EXPECT_EQ(d.Doc.Get("xmp"), "<x/>");

    // With nothing stored the group removal still succeeds, and it must not create the two stores
    // on its way.
    Fields_Doc bare;
    EXPECT_TRUE(bare.Doc.Remove("core"));
    EXPECT_EQ(bare.Take_Information(), "");
    EXPECT_EQ(bare.Take_Errors(), "");
    EXPECT_EQ(bare.Doc.Values.Info, nullptr);
    EXPECT_EQ(bare.Doc.Values.Tdat, nullptr);
}

// The first refusal must not end the walk: the result is false, but each of the six filled fields
// is tried and named in an error line of its own.
TEST(Field_Remove, Core_Tries_Every_Field_Under_Reject_Overwrite)
{
    Read_Doc d;
    d.Doc.Settings.Reject_Overwrite = true;
    EXPECT_FALSE(d.Doc.Remove("core"));
    const std::string errors = d.Take_Errors();
    for (const char* field : {"tc_a", "rn_a", "rn_o", "IARL", "INAM", "IMIT"})
        EXPECT_NE(errors.find(std::string("(") + field + ")"), std::string::npos) << field;
    // A field from the end part of the walk, to show that its value is still there after the
    // refusals before it.
    EXPECT_EQ(d.Doc.Get("INAM"), "Night Train");
}

} // namespace
} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// The option parser: which setting each argument reaches, field values, and
// the fixed texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Front_End.h"
#include "cli/Options.h"
#include "cli/Cli_Support.h"
#include "core/Core.h"

namespace korvel::test {
namespace {

// Checks the option parser by running it in-process on short argument lists and comparing
// everything it fills in. Parse hands one list to Parse_Arguments and gathers settings, command
// line, stop code and printed text in a Parsed. Flags_Set then turns the settings into a set of
// flag names by walking All_Flags, so a test can demand exactly these flags and no others. Tables
// of cases drive the flag and field tests, and the last tests pin the help, usage and version
// texts. A flag that is not listed in All_Flags stays invisible to these checks.
struct Named_Flag {
    const char* Name;
    // Each constructor sets one of the three member pointers (Flag, Each_File, Xml_Use) and leaves
    // the others null; In relies on that to find where the flag lives.
    bool Batch_Settings::*Flag = nullptr;
    bool File_Settings::*Each_File = nullptr;
    // The type of the member pointer picks the constructor, so a table row need not say which
    // structure holds its flag: &Batch_Settings::Verbose lands here, &File_Settings::Append in the
    // overload for Each_File.
    Named_Flag(const char* name, bool Batch_Settings::*flag) : Name(name), Flag(flag) {}
    // Index into Batch_Settings::Xml_Uses, read only when Xml_Use is set. The rows of All_Flags
    // use 0 for XMP, 1 for aXML and 2 for iXML.
    size_t Xml_Document = 0;
    bool Xml_Document_Use::*Xml_Use = nullptr;
    Named_Flag(const char* name, bool File_Settings::*each_file) : Name(name), Each_File(each_file) {}
    Named_Flag(const char* name, size_t document, bool Xml_Document_Use::*use)
        : Name(name), Xml_Document(document), Xml_Use(use)
    {
    }
    // Reads the flag through whichever pointer is set. A row with all three null would end up
    // dereferencing Each_File, so a new kind of flag needs its own branch here as well as its own
    // constructor.
    bool In(const Batch_Settings& core) const
    {
        if (Xml_Use) return core.Xml_Uses[Xml_Document].*Xml_Use;
        // File_Settings flags are reached through the Settings member of the batch, so only the
        // value held there is looked at.
        return Flag ? core.*Flag : core.Settings.*Each_File;
    }
};

// The names are the ones the expected sets spell out; a typo on either side shows up as a failed
// comparison. A new boolean option needs a row here, or a test would not notice that some argument
// sets it by mistake.
const Named_Flag All_Flags[] = {
    {"Reject_Avi2Avix", &Batch_Settings::Reject_Avi2Avix},
    {"Reject_Overwrite", &File_Settings::Reject_Overwrite},
    {"Accept_NoPadding", &File_Settings::Accept_NoPadding},
    {"Continue_Errors", &Batch_Settings::Continue_Errors},
    {"Append", &File_Settings::Append},
    {"Md5_Generate", &File_Settings::Md5_Generate},
    {"Md5_Verify", &File_Settings::Md5_Verify},
    {"Md5_Embed", &File_Settings::Md5_Embed},
    {"Md5_Embed_Overwrite", &File_Settings::Md5_Embed_Overwrite},
    {"Simulate", &Batch_Settings::Simulate},
    {"Verbose", &Batch_Settings::Verbose},
    {"Out_Tech", &Batch_Settings::Out_Tech},
    {"Out_Core", &Batch_Settings::Out_Core},
    {"Out_Core_Xml", &Batch_Settings::Out_Core_Xml},
    {"Out_Trace", &Batch_Settings::Out_Trace},
    {"Out_Json", &Batch_Settings::Out_Json},
    {"In_Core_Remove", &Batch_Settings::In_Core_Remove},
    {"In_Xmp_Xml", 0, &Xml_Document_Use::In_Side_File},
    {"In_Axml_Xml", 1, &Xml_Document_Use::In_Side_File},
    {"In_Ixml_Xml", 2, &Xml_Document_Use::In_Side_File},
    {"In_Xmp_Remove", 0, &Xml_Document_Use::Remove},
    {"In_Axml_Remove", 1, &Xml_Document_Use::Remove},
    {"In_Ixml_Remove", 2, &Xml_Document_Use::Remove},
    {"Out_Xmp_Xml", 0, &Xml_Document_Use::Out_Side_File},
    {"Out_Axml_Xml", 1, &Xml_Document_Use::Out_Side_File},
    {"Out_Ixml_Xml", 2, &Xml_Document_Use::Out_Side_File},
    {"Final_Run", &Batch_Settings::Final_Run},
};

// Stop is empty when the parser went through the whole list, and holds the exit code when it ended
// the run early. Out is what it printed meanwhile.
struct Parsed {
    Batch_Settings Settings;
    Command_Line Line;
    std::optional<int> Stop;
    std::string Out;
};

// Fills an object of the caller and resets none of its settings first, so each case declares a
// fresh Parsed; reusing one could carry flags and values from one case into the next.
void Parse(const std::vector<std::string>& args, Parsed& parsed)
{
    const Arguments arguments(args);
    std::ostringstream out;
    parsed.Stop = Parse_Arguments(parsed.Settings, arguments.Count(), arguments.Values(), parsed.Line, out);
    parsed.Out = out.str();
}

// Returning names instead of a count or a mask makes a failed comparison print which flag is extra
// or missing.
std::set<std::string> Flags_Set(const Batch_Settings& core)
{
    std::set<std::string> names;
    for (const Named_Flag& flag : All_Flags)
        if (flag.In(core)) names.insert(flag.Name);
    return names;
}

// Flags is the complete expected set, implied flags included: "--md5-verify" lists Md5_Generate
// too. An empty set means that the argument is accepted but switches nothing on.
struct Flag_Case {
    std::string Argument; // as typed
    std::set<std::string> Flags;
};

// Prefix matching in table order: the first option text that the argument
// begins with decides, and longer texts are tried before the ones they extend.
const Flag_Case Flag_Cases[] = {
    {"--reject-Avi2Avix", {"Reject_Avi2Avix"}},
    {"--reject-overwrite", {"Reject_Overwrite"}},
    {"--accept-nopadding", {"Accept_NoPadding"}},
    {"--continue-errors", {"Continue_Errors"}},
    {"--append", {"Append"}},
    {"-a", {"Append"}},
    {"-aIARL=x", {"Append"}},
    {"--verbose", {"Verbose"}},
    {"--verbose=anything", {"Verbose"}},
    {"-v", {"Verbose"}},
    {"--simulate", {"Simulate"}},
    {"-S", {"Simulate"}},
    {"--out-tech", {"Out_Tech"}},
    {"--OUT-TECH", {"Out_Tech"}},
    {"--out-tech=", {}},
    {"--in-core-remove", {"In_Core_Remove"}},
    {"--out-core-xml", {"Out_Core_Xml"}},
    {"--out-core-xmlfoo", {"Out_Core_Xml"}},
    {"--out-core", {"Out_Core"}},
    {"--out-corefoo", {"Out_Core"}},
    {"--trace", {"Out_Trace"}},
    {"--traceless", {"Out_Trace"}},
    {"--in-XMP-remove", {"In_Xmp_Remove"}},
    {"--in-xmp-xml", {"In_Xmp_Xml"}},
    {"--out-xmp-xml", {"Out_Xmp_Xml"}},
    {"--in-aXML-remove", {"In_Axml_Remove"}},
    {"--in-axml-xml", {"In_Axml_Xml"}},
    {"--out-axml-xml", {"Out_Axml_Xml"}},
    {"--in-iXML-remove", {"In_Ixml_Remove"}},
    {"--in-ixml-xml", {"In_Ixml_Xml"}},
    {"--out-ixml-xml", {"Out_Ixml_Xml"}},
    {"--MD5-Generate", {"Md5_Generate"}},
    {"--md5-verify", {"Md5_Generate", "Md5_Verify"}},
    {"--MD5-Embed", {"Md5_Generate", "Md5_Embed"}},
    {"--md5-embed-overwrite", {"Md5_Generate", "Md5_Embed", "Md5_Embed_Overwrite"}},
    {"--out-json", {"Out_Json"}},
    {"--OUT-JSON", {"Out_Json"}},
    {"--out-json=", {}},
};

// Besides the flags, each argument must leave no trace elsewhere. "--out-tech=" expects no flag
// because the form with "=" names a file, while "--verbose=anything" still counts as "--verbose".
TEST(Options_Flags, Each_Argument_Sets_Exactly_Its_Flags)
{
    for (const Flag_Case& c : Flag_Cases) {
        SCOPED_TRACE(c.Argument);
        Parsed parsed;
        Parse({c.Argument}, parsed);
        EXPECT_FALSE(parsed.Stop.has_value());
        EXPECT_EQ(Flags_Set(parsed.Settings), c.Flags);
        // Matters for "-aIARL=x": it is taken as "-a" and the rest is dropped, so no field "iarl"
        // may appear. Compare "-bIARL=x" in Field_Cases, which does set the field.
        EXPECT_TRUE(parsed.Settings.Field_Values.empty());
        EXPECT_TRUE(parsed.Line.File_Names.empty());
        EXPECT_EQ(parsed.Out, "");
    }
}

// "--md5-generate" comes after the stronger option that already implies it, and must not take
// Embed or Overwrite back. Giving "-v" and "--verbose" together must not toggle the flag off
// again.
TEST(Options_Flags, Nothing_Clears_A_Flag)
{
    Parsed parsed;
    Parse({"--md5-embed-overwrite", "--md5-generate", "-v", "--verbose"}, parsed);
    EXPECT_EQ(Flags_Set(parsed.Settings),
              (std::set<std::string>{"Md5_Generate", "Md5_Embed", "Md5_Embed_Overwrite", "Verbose"}));
}

// The option name is matched in any case, while the value after it is kept letter for letter.
TEST(Options_Values, Value_Keeps_Its_Case_And_The_Later_One_Wins)
{
    Parsed parsed;
    Parse({"--OUT-TECH=First.csv", "--out-tech=Dir/Second.CSV", "--Out-Core=Core File.csv",
           "--in-XMP=Some/XMP.xml", "--in-aXML=A=B.xml", "--in-iXML="},
          parsed);
    const Batch_Settings& core = parsed.Settings;
    EXPECT_EQ(core.Out_Tech_File, "Dir/Second.CSV");
    // Naming a file and asking for console output are separate settings: the form with "=" fills
    // Out_Tech_File and leaves the flag alone.
    EXPECT_FALSE(core.Out_Tech);
    EXPECT_EQ(core.Out_Core_File, "Core File.csv");
    EXPECT_FALSE(core.Out_Core);
    EXPECT_EQ(core.Xml_Uses[0].In_File, "Some/XMP.xml");
    // Only the first "=" separates name from value, so "--in-aXML=A=B.xml" gives "A=B.xml".
    EXPECT_EQ(core.Xml_Uses[1].In_File, "A=B.xml");
    EXPECT_EQ(core.Xml_Uses[2].In_File, "");
    EXPECT_TRUE(Flags_Set(core).empty());
}

// "--out-json" is a prefix of this argument, so trying it first would set Out_Json and lose the
// file name. The second "=" belongs to the value.
TEST(Options_Values, Json_File_Is_Matched_Before_The_Console_Option_And_The_Fields)
{
    Parsed parsed;
    Parse({"--OUT-JSON=Report=1.JSON"}, parsed);
    EXPECT_EQ(parsed.Settings.Out_Json_File, "Report=1.JSON");
    EXPECT_FALSE(parsed.Settings.Out_Json);
    EXPECT_TRUE(parsed.Settings.Field_Values.empty());
    EXPECT_EQ(parsed.Out, "");
}

// Unlike the report files, this option adds up instead of replacing. An empty value still takes a
// place in the list, and a file name in between goes to File_Names without disturbing the order.
TEST(Options_Values, Core_Files_To_Import_Are_Gathered_In_Order)
{
    Parsed parsed;
    Parse({"--in-core=B.csv", "x.avi", "--IN-CORE=a.XML", "--in-core="}, parsed);
    EXPECT_EQ(parsed.Line.Core_Files_To_Import, (std::vector<std::string>{"B.csv", "a.XML", ""}));
    EXPECT_EQ(parsed.Line.File_Names, (std::vector<std::string>{"x.avi"}));
}

// Values is the whole expected map, with field names in lower case as the parser stores them.
struct Field_Case {
    std::vector<std::string> Arguments;
    std::map<std::string, std::string> Values;
};

// NOCHANGE, in capitals only, leaves the field as earlier arguments made it: after "--ISFT=a" the
// value stays "a", and alone it adds no entry. An empty value is different, since it stores an
// entry with an empty string.
const Field_Case Field_Cases[] = {
    {{"--IARL=Archive Of Mixed Case"}, {{"iarl", "Archive Of Mixed Case"}}},
    {{"--IARL=NOCHANGE"}, {}},
    {{"--IARL=nochange"}, {{"iarl", "nochange"}}},
    {{"--IARL="}, {{"iarl", ""}}},
    {{"--ISFT=a", "--ISFT=b"}, {{"isft", "b"}}},
    {{"--ISFT=a", "--ISFT=NOCHANGE"}, {{"isft", "a"}}},
    {{"--IARL=a=b"}, {{"iarl", "a=b"}}},
    {{"--XMP=x", "--aXML=a", "--iXML=i"}, {{"xmp", "x"}, {"axml", "a"}, {"ixml", "i"}}},
    {{"--tc_A=00:00:01:00"}, {{"tc_a", "00:00:01:00"}}},
    {{"--abcd=v"}, {{"abcd", "v"}}},
    // One dash: the first two characters go, so the name loses a letter.
    {{"-bIARL=x"}, {{"iarl", "x"}}},
    {{"-xICMT=y"}, {{"icmt", "y"}}},
};

TEST(Options_Fields, Field_Arguments_Fill_Field_Values)
{
    for (const Field_Case& c : Field_Cases) {
        SCOPED_TRACE(c.Arguments.front());
        Parsed parsed;
        Parse(c.Arguments, parsed);
        EXPECT_FALSE(parsed.Stop.has_value());
        EXPECT_EQ(parsed.Settings.Field_Values, c.Values);
        EXPECT_EQ(parsed.Out, "");
        // A field argument must not also match an option by its prefix.
        EXPECT_TRUE(Flags_Set(parsed.Settings).empty());
    }
}

// The text shows which form the parser was looking at: "--IARL" has no "=", so all of it is
// printed in lower case, while "--abcde=V" keeps the capital in its value.
TEST(Options_Fields, Unknown_Argument_Is_Printed_As_The_Parser_Saw_It)
{
    // With what was probably meant: the nearest option, or the form of a
    // field option.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-", "- is unknown"},
        {"--", "-- is unknown"},
        {"-x", "-x is unknown"},
        {"-=", "-= is unknown"},
        {"--in-xmp", "--in-xmp is unknown (did you mean --in-xmp=?)"},
        {"--IARL", "--iarl is unknown (values are given as --IARL=value)"},
        {"--abc=v", "--abc=v is unknown"},
        {"--abcde=V", "--abcde=V is unknown"},
        {"--=value", "--=value is unknown"},
        // An "=" among the two dropped characters leaves no name.
        {"-=abcd", "-=abcd is unknown"},
    };
    for (const auto& [argument, printed] : cases) {
        SCOPED_TRACE(argument);
        Parsed parsed;
        Parse({"--IARL=before", argument, "--ISFT=after"}, parsed);
        // Has to be an ASSERT, because the next check dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(parsed.Stop.has_value());
        EXPECT_EQ(*parsed.Stop, Argument_Unknown);
        EXPECT_EQ(parsed.Out, printed + "\n");
        // Parsing stops at the unknown argument.
        EXPECT_EQ(parsed.Settings.Field_Values, (std::map<std::string, std::string>{{"iarl", "before"}}));
    }
}

// Broadcast WAVE fields were taken and never saved (or, for the loudness
// values, called unknown although the help listed them).
TEST(Options_Fields, Bext_Fields_Are_Refused_With_The_Reason)
{
    // The second text is the argument as printed, with its name in lower case; the field name in
    // the message is cut out of it below.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--Description=Text", "--description=Text"},
        {"--Originator=o", "--originator=o"},
        {"--OriginatorReference=r", "--originatorreference=r"},
        {"--OriginationDate=d", "--originationdate=d"},
        {"--OriginationTime=t", "--originationtime=t"},
        {"--TimeReference=1", "--timereference=1"},
        {"--UMID=u", "--umid=u"},
        {"--History=h", "--history=h"},
        {"--CodingHistory=h", "--codinghistory=h"},
        {"--bext=b", "--bext=b"},
        {"--LoudnessValue=1", "--loudnessvalue=1"},
        {"--LoudnessRange=1", "--loudnessrange=1"},
        {"--MaxTruePeakLevel=1", "--maxtruepeaklevel=1"},
        {"--MaxMomentaryLoudness=1", "--maxmomentaryloudness=1"},
        {"--MaxShortTermLoudness=1", "--maxshorttermloudness=1"},
    };
    for (const auto& [argument, printed] : cases) {
        SCOPED_TRACE(argument);
        Parsed parsed;
        Parse({"--IARL=before", argument, "--ISFT=after"}, parsed);
        ASSERT_TRUE(parsed.Stop.has_value());
        EXPECT_EQ(*parsed.Stop, Argument_Unknown);
        // Takes what stands between the two dashes and the "=": in "--umid=u" the "=" is at 6, so
        // 4 characters from position 2 give "umid".
        const std::string name = printed.substr(2, printed.find('=') - 2);
        EXPECT_EQ(parsed.Out, printed + " is unknown: " + name
                                  + " is a field of Broadcast WAVE files (bext), AVI files can not hold it\n");
        // The value before the refused argument is kept and the one after it is never reached, as
        // with an unknown argument.
        EXPECT_EQ(parsed.Settings.Field_Values, (std::map<std::string, std::string>{{"iarl", "before"}}));
    }
}

// A name without a leading dash is a file even when it holds an "=", so "Name=With Equal.AVI" must
// not be split into a field and a value.
TEST(Options_Arguments, File_Names_Are_Kept_As_Typed)
{
    Parsed parsed;
    Parse({"Dir/UPPER.AVI", "--IARL=x", "Name=With Equal.AVI", "--continue-errors"}, parsed);
    EXPECT_FALSE(parsed.Stop.has_value());
    EXPECT_EQ(parsed.Line.File_Names, (std::vector<std::string>{"Dir/UPPER.AVI", "Name=With Equal.AVI"}));
    // Options after a file name apply all the same.
    EXPECT_TRUE(parsed.Settings.Continue_Errors);
    // at() throws when the entry is missing, which fails the test instead of quietly adding an
    // empty one.
    EXPECT_EQ(parsed.Settings.Field_Values.at("iarl"), "x");
}

// Without an "=" the whole text is lowered, file names included. The result therefore serves for
// matching only, and File_Names has to come from the argument as typed.
TEST(Options_Arguments, Working_Copy_Lowers_Only_Before_The_First_Equal)
{
    EXPECT_EQ(Lower_Case_Option_Name("--IARL=Mixed=CASE"), "--iarl=Mixed=CASE");
    EXPECT_EQ(Lower_Case_Option_Name("--OUT-TECH"), "--out-tech");
    EXPECT_EQ(Lower_Case_Option_Name("File.AVI"), "file.avi");
    // Bytes outside ASCII stay as they are, whatever the locale.
    EXPECT_EQ(Lower_Case_Option_Name("--\xC3\x89T\xC9=\xC3\x89"), "--\xC3\x89t\xC9=\xC3\x89");
}

// The help named side files that are never written, and fields that AVI
// files can not hold.
TEST(Options_Texts, Help_Lists_What_Works)
{
    const std::string help = Help_Text();
    for (const char* gone : {"_PMX", "core.xml", "bext", "--Description=", "--UMID=", "--History=", "--Loudness"})
        EXPECT_EQ(help.find(gone), std::string::npos) << gone;
    for (const char* there : {"filename.XMP.xml", "filename.Core.xml", "filename.aXML.xml", "--tc_A=", "--rn_A=",
                              "--jobs=", "--files-from=", "--out-json=", "--trace", "--quiet, -q", "ILNG", "--serve",
                              "--serve-port=", "--serve-address=",
                              // The option asks for what is always done.
                              "(kept for compatibility: such a change is always\n"})
        EXPECT_NE(help.find(there), std::string::npos) << there;
}

// The layout the help keeps whatever options it lists: the usage first, a
// blank line last, whole lines with the description in its column, no
// trailing blanks or tabs.
TEST(Options_Texts, Help_Keeps_Its_Layout)
{
    const std::string help = Help_Text();
    // back() on an empty string is undefined, so an empty text must end the test here.
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream in(help);
    // getline drops the line feed and yields no extra line after the last one. An empty last entry
    // in lines therefore means that the text ends in two line feeds, which is the blank line
    // checked below.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Guards the access to lines[3].
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Usage: \"korvel [--Options...] FileName1 [Filename2...]\"");
    EXPECT_EQ(lines[3], "--Help, -h              Display this help and exit");
    // Whole lines are compared, so the column is pinned too: "--MD5-Embed-Overwrite" has 21
    // characters and three blanks follow, which puts the description at offset 24, as for "--Help,
    // -h".
    for (const char* whole : {"--MD5-Embed-Overwrite   Embed MD5 for video and audio data - Allow overwriting",
                              "--serve                 Review and edit the files of the specified folders in"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), whole), lines.end()) << whole;
    EXPECT_EQ(lines.back(), "");
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // The empty test comes first because back() needs a character. A carriage return would
        // survive getline, so it is looked for here.
        EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\r'));
        EXPECT_EQ(line.find('\t'), std::string::npos);
    }
}

TEST(Options_Texts, Usage_And_Version)
{
    // Not the first line of the help: this one says "[-Options...]" with one dash, the help
    // "[--Options...]" with two, so the two texts can not simply share it.
    EXPECT_EQ(Usage_Text(), "Usage: \"korvel [-Options...] FileName1 [Filename2...]\"\n"
                            "\"korvel --Help\" for displaying more information\n");
    // The version shown is the one the build and the package carry.
    const std::string version = Version_Text;
    // rfind with position 0 tries the start only, which makes this a prefix test. The dot after
    // the version keeps a longer number from passing: "1.0.0" would not accept "1.0.01".
    EXPECT_EQ(version.rfind("Velmora\nKorvel " KORVEL_PROJECT_VERSION ".", 0), 0u) << version;
}

} // namespace
} // namespace korvel::test

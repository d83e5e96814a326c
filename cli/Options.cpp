// SPDX-License-Identifier: Apache-2.0
#include "cli/Options.h"

#include <algorithm>
#include <cstring>

#include "core/Core.h"
#include "util/Text.h"

namespace korvel {

namespace {

// Turns command-line arguments into batch settings by way of one static table: each row pairs an
// option's text with an effect and the settings members that effect touches. Parse_Argument takes
// one argument, finds the first row whose text begins it and carries out the row's effect;
// arguments with a leading dash that match no other row go to Parse_Field_Option as metadata
// fields. Parsing only records what was asked, so Options_Finish has to run after the last
// argument to derive dependent settings and to refuse combinations that can not work. The same
// table serves the "did you mean" hints, so a new row takes part in both.
enum class Effect {
    Help,
    Version,
    Flags,
    Text,
    In_Core,
    Field,
    Jobs,
    Files_From,
    Hash,
    Xml
};

// What an option of an XML document (Xml_Documents) asks for.
enum class Xml_Choice {
    In_File,
    In_Side_File,
    Remove,
    Out_Side_File
};

// One row of the option table. Rows are tried in order and the first whose
// text begins the argument wins, so an option whose text begins with another
// one's must come before it.
// A flag of the batch, or of the settings every file's handler gets.
struct Flag {
    // At most one of the two pointers is set, by whichever constructor the member pointer's type
    // selects. A default Flag has neither, and fills the unused places of an Option's Flags.
    bool Batch_Settings::*Batch = nullptr;
    bool File_Settings::*Each_File = nullptr;
    constexpr Flag() = default;
    constexpr Flag(bool Batch_Settings::*batch) : Batch(batch) {}
    constexpr Flag(bool File_Settings::*each_file) : Each_File(each_file) {}
    // Only ever sets true: giving a flag twice changes nothing, and no option can take back a flag
    // that an earlier one raised.
    void Raise(Batch_Settings& settings) const
    {
        if (Batch) settings.*Batch = true;
        if (Each_File) settings.Settings.*Each_File = true;
    }
};

// Which members count depends on What: Flags for Effect::Flags, Value for Effect::Text, the two
// Xml members for Effect::Xml. Value is null in the other rows, so it must not be followed without
// checking What first.
struct Option {
    const char* Text;
    Effect What;
    Flag Flags[3];
    std::string Batch_Settings::*Value;
    // Index into Xml_Documents and, in step with it, into the Xml_Uses of the settings.
    size_t Xml_Document = 0;
    Xml_Choice Xml_Use = Xml_Choice::In_File;
};

constexpr Option Act(const char* text, Effect what) { return {text, what, {}, nullptr}; }
constexpr Option Set(const char* text, Flag a, Flag b = {}, Flag c = {}) { return {text, Effect::Flags, {a, b, c}, nullptr}; }
// The text has to end in "=": Parse_Argument takes everything behind the text as the value, and
// Nearest_Option tells by the last character whether an option takes one.
constexpr Option Take(const char* text, std::string Batch_Settings::*value) { return {text, Effect::Text, {}, value}; }
// Takes the option's text from the document's own description, so that a spelling is kept in one
// place. The table is constexpr, so a document index outside Xml_Documents does not compile.
constexpr Option Xml_Option(size_t document, Xml_Choice choice)
{
    const Xml_Document& xml = Xml_Documents[document];
    const char* text = choice == Xml_Choice::In_File        ? xml.In_File_Option
                       : choice == Xml_Choice::In_Side_File ? xml.In_Side_File_Option
                       : choice == Xml_Choice::Remove       ? xml.Remove_Option
                                                            : xml.Out_Side_File_Option;
    return {text, Effect::Xml, {}, nullptr, document, choice};
}

void Xml_Apply(Xml_Document_Use& use, Xml_Choice choice, const std::string& value)
{
    // Only In_File carries a value, and a later one replaces an earlier one. The choices add up in
    // the same use: asking for Remove does not clear an In_File given before it.
    switch (choice) {
    case Xml_Choice::In_File: use.In_File = value; break;
    case Xml_Choice::In_Side_File: use.In_Side_File = true; break;
    case Xml_Choice::Remove: use.Remove = true; break;
    case Xml_Choice::Out_Side_File: use.Out_Side_File = true; break;
    }
}

// Order matters wherever one text begins another: with "--md5-embed" ahead of
// "--md5-embed-overwrite", the longer argument would match the shorter row and the permission to
// overwrite would be lost without a word. The "-" row has to stay last, since it matches whatever
// begins with a dash and hides the rows behind it.
constexpr Option Option_Table[] = {
    Act("--help", Effect::Help),
    Act("-h", Effect::Help),
    Act("--version", Effect::Version),
    // Recorded only: the writer refuses every change that would need an
    // OpenDML file (the first RIFF list's size check), so what this asks for
    // always holds.
    Set("--reject-avi2avix", &Batch_Settings::Reject_Avi2Avix),
    Set("--reject-overwrite", &File_Settings::Reject_Overwrite),
    Set("--accept-nopadding", &File_Settings::Accept_NoPadding),
    Set("--continue-errors", &Batch_Settings::Continue_Errors),
    Set("--append", &File_Settings::Append),
    Set("-a", &File_Settings::Append),
    Set("--verbose", &Batch_Settings::Verbose),
    Set("-v", &Batch_Settings::Verbose),
    Set("--quiet", &Batch_Settings::Quiet),
    Set("-q", &Batch_Settings::Quiet),
    Set("--rollback", &File_Settings::Rollback),
    Set("--simulate", &Batch_Settings::Simulate),
    Set("-s", &Batch_Settings::Simulate),
    Take("--out-tech=", &Batch_Settings::Out_Tech_File),
    Set("--out-tech", &Batch_Settings::Out_Tech),
    Act("--in-core=", Effect::In_Core),
    Set("--in-core-remove", &Batch_Settings::In_Core_Remove),
    Take("--out-core=", &Batch_Settings::Out_Core_File),
    Set("--out-core-xml", &Batch_Settings::Out_Core_Xml),
    Set("--out-core", &Batch_Settings::Out_Core),
    Set("--trace", &Batch_Settings::Out_Trace),
    // The texts are those of Xml_Documents.
    Xml_Option(0, Xml_Choice::In_File),
    Xml_Option(0, Xml_Choice::Remove),
    Xml_Option(0, Xml_Choice::In_Side_File),
    Xml_Option(0, Xml_Choice::Out_Side_File),
    Xml_Option(1, Xml_Choice::In_File),
    Xml_Option(1, Xml_Choice::Remove),
    Xml_Option(1, Xml_Choice::In_Side_File),
    Xml_Option(1, Xml_Choice::Out_Side_File),
    Xml_Option(2, Xml_Choice::In_File),
    Xml_Option(2, Xml_Choice::Remove),
    Xml_Option(2, Xml_Choice::In_Side_File),
    Xml_Option(2, Xml_Choice::Out_Side_File),
    Set("--md5-generate", &File_Settings::Md5_Generate),
    Set("--md5-verify", &File_Settings::Md5_Generate, &File_Settings::Md5_Verify),
    Set("--md5-embed-overwrite", &File_Settings::Md5_Generate, &File_Settings::Md5_Embed, &File_Settings::Md5_Embed_Overwrite),
    Set("--md5-embed", &File_Settings::Md5_Generate, &File_Settings::Md5_Embed),
    Act("--hash=", Effect::Hash),
    Set("--file-hash", &File_Settings::File_Digest),
    Take("--out-manifest=", &Batch_Settings::Out_Manifest_File),
    Take("--out-frames=", &Batch_Settings::Out_Frames_File),
    Take("--verify-frames=", &Batch_Settings::In_Frames_File),
    Take("--out-streams=", &Batch_Settings::Out_Streams_File),
    Take("--verify-streams=", &Batch_Settings::In_Streams_File),
    Take("--out-json=", &Batch_Settings::Out_Json_File),
    Set("--out-json", &Batch_Settings::Out_Json),
    // Before the field fallback, which would take "jobs" for a 4-character
    // field name.
    Act("--jobs=", Effect::Jobs),
    Act("--files-from=", Effect::Files_From),
    Take("--serve-port=", &Batch_Settings::Serve_Port),
    Take("--serve-address=", &Batch_Settings::Serve_Address),
    Set("--serve", &Batch_Settings::Serve),
    // Any other option-like argument: "--" and "-" both begin with "-".
    Act("-", Effect::Field),
};

// Expects the name in lower case. Any four characters pass, known code or not, so a mistyped
// option of that length followed by "=" is stored as a field instead of being reported.
bool Is_Field_Name(const std::string& name)
{
    // The INFO and Tdat codes have 4 characters; the XML documents' names
    // may have others.
    if (name.size() == 4) return true;
    for (const Xml_Document& xml : Xml_Documents)
        if (name == xml.Field) return true;
    return false;
}

constexpr unsigned Most_Jobs = 4096;

// A count of 1 to 4096 in decimal digits; 0 for anything else.
unsigned Parse_Jobs(const std::string& text)
{
    // Four digits are enough for 4096, and the limit keeps std::stoul from meeting a number it
    // would throw on. "9999" gets past this line and is refused by the range check below; "0"
    // converts to 0, which already means refused.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned jobs = unsigned(std::stoul(text));
    return jobs <= Most_Jobs ? jobs : 0;
}

std::string Jobs_Hint(const std::string& text)
{
    // Has to come before the test for digits, which "0" would pass as well. The checks for an
    // empty text are needed because find_first_not_of finds nothing in an empty string either;
    // "--jobs=" thus gets the general hint at the end.
    if (!text.empty() && text.find_first_not_of('0') == std::string::npos) return "must be at least 1";
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        return "must be at most " + std::to_string(Most_Jobs);
    return "must be a number from 1 to " + std::to_string(Most_Jobs);
}

// Edits (insertions, deletions, replacements, and swaps of two neighbouring
// characters) that turn `a` into `b`.
size_t Edit_Distance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i characters of `a` and the first j of `b`; the
    // extra row and column stand for the empty beginnings.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Reaching an empty text takes one deletion per character; the next line does the same for
    // insertions.
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of deleting a[i - 1], inserting b[j - 1], and replacing one by the
            // other; the comparison adds 0 when the characters are equal and 1 when they differ.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Counts a swap of neighbours as one edit: "--quite" is 1 away from "--quiet", where
            // two replacements would cost 2. The tests on i and j keep the indexes two steps back
            // inside the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The option of the table nearest to a mistyped one, with the value it was
// given; empty when none is near enough to be what was meant.
std::string Nearest_Option(const std::string& argument)
{
    constexpr size_t Most_Edits = 2;
    const size_t equal = argument.find('=');
    // Without an "=", `equal` is npos and substr returns the whole argument.
    const std::string typed = argument.substr(0, equal);
    const std::string value = equal == std::string::npos ? std::string() : argument.substr(equal + 1);
    std::string best;
    // One more than is allowed, so that the first row within the limit is taken.
    size_t best_edits = Most_Edits + 1;
    for (const Option& option : Option_Table) {
        std::string name = option.Text;
        // The short forms are too near to everything.
        if (name.size() <= 2) continue;
        // The "=" is stripped so that names are compared with names; otherwise each option that
        // takes a value would seem one edit further away.
        const bool takes_value = name.back() == '=';
        if (takes_value) name.pop_back();
        const size_t edits = Edit_Distance(typed, name);
        // "--out-tech=" and "--out-tech" are as near: the one that fits the
        // argument's form wins.
        const bool better = edits < best_edits || (edits == best_edits && takes_value == (equal != std::string::npos));
        // For "--out-teh" both forms of "--out-tech" are 1 edit away: "--out-tech=" is met first
        // and taken, then "--out-tech" ties and replaces it, because nothing was typed behind an
        // "=".
        if (edits <= Most_Edits && better) {
            // The value typed is carried over, so "--out-jsn=a.json" suggests "--out-json=a.json",
            // ready to be copied. An option without a value drops it.
            best = takes_value ? name + "=" + value : name;
            best_edits = edits;
        }
    }
    return best;
}

// The field's name as the help spells it: INFO codes in upper case.
std::string Field_Display_Name(const std::string& name)
{
    // `name` must be in lower case already, since only the known spelling is converted for the
    // comparison. Names in neither list fall through to upper case.
    for (const char* known : Tdat_Fields)
        if (To_Lower(known) == name) return known;
    for (const char* known : Chunk_Fields)
        if (To_Lower(known) == name) return known;
    return To_Upper(name);
}

// Returns the result code so that callers can report and leave in one statement. With a hint the
// line reads "--jobs=0 is unknown (must be at least 1)"; an empty hint leaves out the parentheses.
int Unknown_Argument(const std::string& argument, std::ostream& out, const std::string& hint = std::string())
{
    out << argument << " is unknown" << (hint.empty() ? "" : " (" + hint + ")") << "\n";
    return Argument_Unknown;
}

// The options that ask for a per-stream digest of another algorithm where
// only MD5 has a place: the "MD5 " chunk holds 16 bytes per stream.
// A list of stream digests holds any algorithm: a verification against one
// is not refused.
struct Md5_Only {
    // The setting whose presence, together with a hash other than MD5, leads to the refusal in
    // Options_Finish.
    bool File_Settings::*Flag;
    const char* Option;
    // Null when nothing can take the option's place, as for embedding.
    std::string Batch_Settings::*List; // which takes the option's place
    const char* Remedy;
};
// Tried in order, and the first conflict ends the check, so one refusal is printed even when both
// options were given.
const Md5_Only Md5_Only_Options[] = {
    {&File_Settings::Md5_Embed, "--md5-embed", nullptr, ""},
    {&File_Settings::Md5_Verify, "--md5-verify", &Batch_Settings::In_Streams_File,
     "; --verify-streams=FILE verifies against the list that --out-streams=FILE wrote"},
};

// An unknown argument, with what was probably meant.
int Unknown_Option(const std::string& argument, std::ostream& out)
{
    const std::string nearest = Nearest_Option(argument);
    return Unknown_Argument(argument, out, nearest.empty() ? std::string() : "did you mean " + nearest + "?");
}

// Printed as it stands and not generated from Option_Table, so a new or changed row needs its
// lines edited here too. Option names may be shown in mixed case because Parse_Arguments
// lower-cases them before they are matched.
const char Help[] = R"help(Usage: "korvel [--Options...] FileName1 [Filename2...]"

Options:
--Help, -h              Display this help and exit
--Version               Display Ostrel Korvel version and exit

*******************************************************************************

                        Reject file if:
--reject-Avi2Avix       Transformation to OpenDML is requested
                        (kept for compatibility: such a change is always
                        refused, with or without this option)
--reject-overwrite      Prevent overwrite of existing data (only add)

                        Accept file if:
--accept-nopadding      Padding byte is missing

                        Continue parsing if:
--continue-errors       There is an error in one or more input files

                        File modification options:
--append, -a            Place new or expanded chunks at the end of the file
--rollback              Roll back an interrupted save whose journal is next
                        to the file, even with nothing else to change

--verbose, -v           Display more details about modified values
--quiet, -q             Display errors only (a run without errors displays
                        nothing)

--simulate, -s          Simulate only (no write)

--jobs=                 Number of files read and hashed (and saved) at once
                        (default: one per processor)
--files-from=           Names of the files, one per line, from the specified
                        file ("-" for the standard input)

*******************************************************************************

                        Extract Technical Metadata to:
--out-tech              Display technical data
--out-tech=             specified file in CSV format
--out-json              Display technical and core data in JSON format
--out-json=             specified file in JSON format
--trace                 Display the chunks of each file, with their offsets
                        and sizes (up to the failure in a damaged file)

*******************************************************************************

                        Fill files with:
--in-core=              data from the specified Core file
--in-core-remove        clear data (remove Tdat and INFO)
--IARL=                 specified INFO IARL
--ISFT=                 specified INFO ISFT
--xxxx=                 specified INFO xxxx, one of IARL IART ICMS ICMT ICOP
                        ICRD IENG IGNR IKEY IMED INAM IPRD ISBJ ISFT ISRC ISRF
                        ITCH ISMP IDIT IMIT, or another code of the RIFF INFO
                        list (ICRP IDIM IDPI ILGT ILNG IPLT IPRT ISHP ...)
--tc_A=, --tc_O=        specified Tdat timecode (HH:MM:SS:FF, or HH:MM:SS;FF
                        at 29.97 and 59.94 fps)
--rn_A=, --rn_O=        specified Tdat reel number (digits only)

                        Extract Core Document to:
--out-core              current display (std::cout) in CSV format
--out-core=             specified file in CSV format
--out-core-xml          filename.Core.xml (1 output per file) in XML format

*******************************************************************************

--in-XMP=               Insert XMP from the specified file
--in-XMP-remove         Remove XMP
--in-XMP-xml            Insert XMP from filename.XMP.xml
--out-XMP-xml           Save XMP in filename.XMP.xml

*******************************************************************************

--in-aXML=              Insert aXML from the specified file
--in-aXML-remove        Remove aXML
--in-aXML-xml           Insert aXML from filename.aXML.xml
--out-aXML-xml          Save aXML in filename.aXML.xml

*******************************************************************************

--in-iXML=              Insert iXML from the specified file
--in-iXML-remove        Remove iXML
--in-iXML-xml           Insert iXML from filename.iXML.xml
--out-iXML-xml          Save iXML in filename.iXML.xml

*******************************************************************************

--MD5-Generate          Generate MD5 for video and audio data
--MD5-Verify            Verify MD5 for video and audio data
--MD5-Embed             Embed MD5 for video and audio data
--MD5-Embed-Overwrite   Embed MD5 for video and audio data - Allow overwriting
--hash=                 Algorithm of the digests computed: md5 (default),
                        sha1, sha256 or sha512; the MD5 chunk holds MD5 only
--file-hash             Add the digest of the whole file to the reports
--out-manifest=         Write the digest of each whole file to the specified
                        file, one line per file as sha256sum and md5sum do
--out-frames=           Write the digest of each data chunk of every file to
                        the specified file
--verify-frames=        Verify each data chunk against the specified file
                        (written by --out-frames=)
--out-streams=          Write the digest of each stream of every file to the
                        specified file (as --MD5-Generate computes them)
--verify-streams=       Verify each stream against the specified file (written
                        by --out-streams=), with any --hash=, as --MD5-Verify

*******************************************************************************

--serve                 Review and edit the files of the specified folders in
                        a web browser: prints the address to open (with its
                        token) and serves until interrupted
--serve-port=           Port of the page (default: a free one)
--serve-address=        Address of the page (default: 127.0.0.1; any other
                        one is reachable from other machines)

)help";

// What Front_End prints when the command line named no file and no error occurred.
const char Usage[] = "Usage: \"korvel [-Options...] FileName1 [Filename2...]\"\n"
                     "\"korvel --Help\" for displaying more information\n";

} // namespace

std::string Help_Text() { return Help; }
std::string Usage_Text() { return Usage; }

// The option name must arrive in lower case, as Lower_Case_Option_Name leaves it, because the
// table's texts are matched as they are. `next` is only looked at for a hint and never consumed:
// the caller's loop still handles it as an argument of its own. The caller ends the program on a
// result of zero or more and goes on otherwise.
int Parse_Argument(Batch_Settings& settings, const std::string& argument,
                   std::vector<std::string>& core_files_to_import, std::ostream& out, const char* next)
{
    for (const Option& option : Option_Table) {
        if (!Starts_With(argument, option.Text)) continue;
        // What follows the matched text: "8" for "--jobs=8", empty for an option typed exactly as
        // its row.
        const std::string value = argument.substr(std::strlen(option.Text));
        switch (option.What) {
        case Effect::Help:
            out << Version_Text << '\n'
                << Help_Text();
            return Argument_Stop;
        case Effect::Version:
            out << Version_Text << '\n';
            return Argument_Stop;
        case Effect::Flags:
            // Goes through all three places; unused ones do nothing. "--md5-verify" raises
            // Md5_Generate as well, since there must be a computed digest to compare.
            for (const Flag& flag : option.Flags) flag.Raise(settings);
            return Argument_Applied;
        case Effect::Text:
            // Overwrites, so the last of several equal options counts, whereas "--in-core=" and
            // "--files-from=" collect each value in order.
            settings.*option.Value = value;
            return Argument_Applied;
        case Effect::In_Core:
            core_files_to_import.push_back(value);
            return Argument_Applied;
        case Effect::Field:
            // Passes the whole argument: the row's text is a single "-", so `value` would still
            // hold the second dash.
            return Parse_Field_Option(settings, argument, out, next);
        case Effect::Jobs: {
            const unsigned jobs = Parse_Jobs(value);
            // 0 can stand for a refusal because valid counts begin at 1.
            if (jobs == 0) return Unknown_Argument(argument, out, Jobs_Hint(value));
            settings.Jobs = jobs;
            return Argument_Applied;
        }
        case Effect::Hash:
            // The caller lower-cases the name only, so the value is converted here;
            // "--hash=SHA256" works like "--hash=sha256".
            if (!Hash_Named(To_Lower(value), settings.Settings.Hash)) {
                out << argument << " is unknown: the algorithms are " << Hash_Name_List() << '\n';
                return Argument_Unknown;
            }
            return Argument_Applied;
        case Effect::Files_From:
            if (value.empty()) return Unknown_Argument(argument, out);
            settings.Files_From.push_back(value);
            return Argument_Applied;
        case Effect::Xml:
            Xml_Apply(settings.Xml_Uses[option.Xml_Document], option.Xml_Use, value);
            return Argument_Applied;
        }
    }
    return Argument_File_Name;
}

// Runs once all arguments are known, which makes their order irrelevant: "--hash=sha1 --md5-embed"
// is refused the same way with the two swapped. The derived settings come first because the check
// at the end reads them.
int Options_Finish(Batch_Settings& settings, std::ostream& out)
{
    // The request is made for the batch, but the file settings are what each file's handler gets,
    // so it is copied there. The next lines likewise switch on the digests that the requested
    // lists are made of or compared with.
    settings.Settings.Trace = settings.Out_Trace;
    if (!settings.Out_Manifest_File.empty()) settings.Settings.File_Digest = true;
    if (!settings.Out_Frames_File.empty() || !settings.In_Frames_File.empty()) settings.Settings.Frame_Digests = true;
    if (!settings.Out_Streams_File.empty()) settings.Settings.Md5_Generate = true;
    // Checking against a list is a verification, so both flags are raised, just as "--md5-verify"
    // does.
    if (!settings.In_Streams_File.empty()) settings.Settings.Md5_Generate = settings.Settings.Md5_Verify = true;
    // MD5 fits wherever a digest can be stored, so there is nothing left to check.
    if (settings.Settings.Hash == Hash_Algorithm::Md5) return Argument_Applied;
    for (const Md5_Only& option : Md5_Only_Options) {
        // With "--hash=sha1 --verify-streams=FILE", Md5_Verify was raised above, yet the row is
        // skipped because the list is given; "--hash=sha1 --md5-verify" alone is refused. A null
        // List never excuses its option.
        if (!(settings.Settings.*option.Flag) || (option.List && !(settings.*option.List).empty())) continue;
        out << "--hash=" << Names_Of(settings.Settings.Hash).Lower << " can not go with " << option.Option
            << ": the MD5 chunk holds MD5 digests only" << option.Remedy << "\n";
        return Argument_Unknown;
    }
    return Argument_Applied;
}

int Parse_Field_Option(Batch_Settings& settings, const std::string& argument, std::ostream& out, const char* next)
{
    // Two characters or fewer leave no room for a name, so a bare "-" or "--" is reported as
    // unknown; "--" does not mark the end of the options.
    if (argument.size() <= 2) return Unknown_Argument(argument, out);
    const size_t equal = argument.find('=');
    // The first two characters are dropped whatever they are; an "=" among
    // them leaves no name at all.
    if (equal < 2) return Unknown_Argument(argument, out);
    // npos is the largest value of its type, so an argument without "=" passes the test above and
    // arrives here.
    if (equal == std::string::npos) {
        // "--INAM Title": the value given as the next argument.
        const std::string name = To_Lower(argument.substr(2));
        // For "--inam Title" the hint reads "values are given as --INAM=Title". With no next
        // argument, or one that looks like an option, the word "value" stands in for it.
        if (Is_Field_Name(name))
            return Unknown_Argument(argument, out,
                                    "values are given as --" + Field_Display_Name(name) + "="
                                        + (next && *next != '-' ? next : "value"));
        return Unknown_Option(argument, out);
    }
    // For "--inam=Title", `equal` is 6 and the four characters from position 2 give "inam".
    const std::string name = To_Lower(argument.substr(2, equal - 2));
    // Named as a Broadcast WAVE field rather than merely unknown: the user
    // most likely took the name from a WAV tool, and must learn why it fails.
    if (Is_Bext_Field(name)) {
        out << argument << " is unknown: " << name << " is a field of Broadcast WAVE files (bext), AVI files can not hold it\n";
        return Argument_Unknown;
    }
    if (!Is_Field_Name(name)) return Unknown_Option(argument, out);
    // Only the first "=" separates, so "--ICMT=a=b" sets "a=b". An empty value is stored too, and
    // so differs from a field that was not given.
    const std::string value = argument.substr(equal + 1);
    // "NOCHANGE" keeps whatever the file holds.
    if (value != "NOCHANGE") settings.Field_Values[name] = value;
    return Argument_Applied;
}

} // namespace korvel

// Formatting rules checked before a field value is stored. Each field has a
// group of checks run in order; the first one that fails names the problem.
#include "handler/Riff_Document.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <tinyxml2.h>

#include "riff/avi/Avi_Tdat.h"
#include "util/Text.h"

namespace korvel {

namespace {

// Positions count from 1; a position past the end fails every test, which
// the NUL stand-in guarantees since no test accepts a NUL.
char At(const std::string& value, size_t position)
{
    return position >= 1 && position <= value.size() ? value[position - 1] : '\0';
}

bool In(char c, char low, char high) { return c >= low && c <= high; }
bool Is_Digit(char c) { return In(c, '0', '9'); }
bool Is_Upper(char c) { return In(c, 'A', 'Z'); }

bool Digits(const std::string& value, size_t first, size_t last)
{
    for (size_t position = first; position <= last; ++position)
        if (!Is_Digit(At(value, position))) return false;
    return true;
}

// `count` characters from `position` are one of `words`.
template <size_t N>
bool One_Of(const std::string& value, size_t position, size_t count, const std::array<std::string_view, N>& words)
{
    if (position < 1 || value.size() < position - 1 + count) return false;
    const std::string_view part = std::string_view(value).substr(position - 1, count);
    return std::find(words.begin(), words.end(), part) != words.end();
}

// One check of a group: when `Done_At_Length` is the value's length, the
// group passes before this check; otherwise `Test` must hold or `Message`
// is the group's finding.
struct Check {
    size_t Done_At_Length;
    bool (*Test)(const std::string& value);
    const char* Message;
};

template <size_t N>
std::string First_Failure(const std::array<Check, N>& checks, const std::string& value)
{
    for (const Check& check : checks) {
        if (check.Done_At_Length && value.size() == check.Done_At_Length) return {};
        if (!check.Test(value)) return check.Message;
    }
    return {};
}

constexpr std::array<Check, 6> Iarl_Checks = {{
    {0, [](const std::string& v) { return !v.empty(); }, "must not be empty (Velmora recommandations)"},
    {0, [](const std::string& v) { return Is_Upper(At(v, 1)); },
     "1st character must be between 'A' and 'Z' (Velmora recommandations)"},
    {0, [](const std::string& v) { return v.size() < 2 || Is_Upper(At(v, 2)); },
     "2nd character must be between 'A' and 'Z' (Velmora recommandations)"},
    {0, [](const std::string& v) { return v.size() < 3 || At(v, 3) == ','; },
     "3rd character must be a comma (Velmora recommandations)"},
    {0, [](const std::string& v) { return v.size() < 4 || At(v, 4) == ' '; },
     "4th character must be a space (Velmora recommandations)"},
    {0, [](const std::string& v) { return v.size() >= 5; }, "length is minimum 5 characters (Velmora recommandations)"},
}};

constexpr std::array<Check, 6> Icrd_Checks = {{
    {0, [](const std::string& v) { return v.size() == 4 || v.size() == 7 || v.size() >= 10; },
     "must be YYYY, YYYY-MM, or YYYY-MM-DD or YYYY-MM-DD+junk (INFO Recommandations)"},
    {0, [](const std::string& v) { return Digits(v, 1, 4); },
     "1st to 4th characters (Year) must be between '0000' and '9999' (INFO Recommandations)"},
    {4, [](const std::string& v) { return At(v, 5) == '-'; }, "5th character must be '-' (INFO Recommandations)"},
    {0,
     [](const std::string& v) {
         const char tens = At(v, 6), units = At(v, 7);
         return tens == '0' ? In(units, '1', '9') : tens == '1' && In(units, '0', '2');
     },
     "6th and 7th characters (Month) must be between '01' and '12' (INFO Recommandations)"},
    {7, [](const std::string& v) { return At(v, 8) == '-'; }, "8th character must be '-' (INFO Recommandations)"},
    {0,
     [](const std::string& v) {
         const char tens = At(v, 9), units = At(v, 10);
         if (tens == '0') return In(units, '1', '9');
         if (tens == '3') return In(units, '0', '1');
         return In(tens, '1', '2') && Is_Digit(units);
     },
     "9th and 10th characters (Day) must be between '01' and '23' (INFO Recommandations)"},
}};

constexpr std::array<std::string_view, 7> Week_Days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The asctime() form "Www Mmm dd hh:mm:ss yyyy".
constexpr std::array<Check, 15> Idit_Checks = {{
    {0, [](const std::string& v) { return One_Of(v, 1, 3, Week_Days); },
     "1st to 3rd characters must be a 3-letter week (first letter uppercase) (INFO Requirements)"},
    {0, [](const std::string& v) { return At(v, 4) == ' '; }, "4th character must be space character"},
    {0, [](const std::string& v) { return One_Of(v, 5, 3, Months); },
     "5th to 7th characters must be a 3-letter month (first letter uppercase) (INFO Requirements)"},
    {0, [](const std::string& v) { return At(v, 8) == ' '; }, "8th character must be space character"},
    {0,
     [](const std::string& v) {
         const char tens = At(v, 9), units = At(v, 10);
         return In(tens, '0', '3') && Is_Digit(units) && (tens != '3' || units <= '1');
     },
     "9th and 10th characters (Day) must be between '00' and '31' (INFO Requirements)"},
    {0, [](const std::string& v) { return At(v, 11) == ' '; }, "11th character must be space character"},
    {0,
     [](const std::string& v) {
         const char tens = At(v, 12), units = At(v, 13);
         return In(tens, '0', '2') && Is_Digit(units) && (tens != '2' || units <= '3');
     },
     "12th and 13th characters (Hours) must be between '00' and '23' (INFO Requirements)"},
    {0, [](const std::string& v) { return At(v, 14) == ':'; }, "14th character must be ':' (INFO Requirements)"},
    {0, [](const std::string& v) { return In(At(v, 15), '0', '5') && Is_Digit(At(v, 16)); },
     "15th and 16th characters (Minutes) must be between '00' and '59' (INFO Requirements)"},
    {0, [](const std::string& v) { return At(v, 17) == ':'; }, "17th character must be ':' (INFO Requirements)"},
    {0, [](const std::string& v) { return In(At(v, 18), '0', '5'); },
     "18th and 19th characters (Seconds) must be between '00' and '59' (INFO Requirements)"},
    {0, [](const std::string& v) { return Is_Digit(At(v, 19)); },
     "19th and 19th characters (Seconds) must be between '00' and '59' (INFO Requirements)"},
    {0, [](const std::string& v) { return At(v, 20) == ' '; }, "20th character must be space character"},
    {0, [](const std::string& v) { return Digits(v, 21, 24); },
     "21th to 24th characters (Year) must be between '0000' and '9999' (INFO Requirements)"},
    {0, [](const std::string& v) { return v.size() == 24; },
     "must be \"Www Mmm dd hh:mm:ss yyyy\" (\\n\\0 is added automaticly)"},
}};

// HH:MM:SS, a separator and FF in the last 11 characters.
bool Is_Timecode(const std::string& v, bool ismp)
{
    const size_t n = v.size();
    if (n < 11) return false;
    const char separator = At(v, n - 2);
    const bool separator_ok = ismp ? separator == '.' : separator == ':' || separator == ';';
    return Is_Digit(At(v, n - 10)) && Is_Digit(At(v, n - 9)) && At(v, n - 8) == ':' && In(At(v, n - 7), '0', '5')
           && Is_Digit(At(v, n - 6)) && At(v, n - 5) == ':' && In(At(v, n - 4), '0', '5') && Is_Digit(At(v, n - 3))
           && separator_ok && Is_Digit(At(v, n - 1)) && Is_Digit(At(v, n));
}

// The leading decimal number of a text, locale-independent; 0 when the
// text does not start with one.
double Leading_Number(const std::string& text)
{
    double value = 0;
    size_t i = 0;
    for (; i < text.size() && Is_Digit(text[i]); ++i) value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && Is_Digit(text[i]); ++i, scale /= 10) value += (text[i] - '0') * scale;
    }
    return value;
}

// The frame number counted from position 10, rounded half up and kept in
// 8 bits. Worked out digit by digit so that a long run of digits cannot
// overflow.
uint8_t Frame_Number(const std::string& value)
{
    const std::string text = value.size() >= 10 ? value.substr(9) : std::string();
    unsigned low_bits = 0;
    size_t i = 0;
    for (; i < text.size() && Is_Digit(text[i]); ++i) low_bits = (low_bits * 10 + unsigned(text[i] - '0')) & 0xFF;
    if (i < text.size() && text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '5' && text[i + 1] <= '9')
        ++low_bits;
    return uint8_t(low_bits & 0xFF);
}

float Frame_Rate(const std::string& vid_frame_rate) { return float(Leading_Number(vid_frame_rate)); }

// What a rule group sees.
struct Rule_Input {
    const Riff_Document& Document;
    const std::string& Name;
    const std::string& Value;
    const Set_Options& Options;
};

// An empty entry (a stream without data) is allowed.
std::string Md5_Items(const std::string& value)
{
    for (const std::string& item : Stream_Entries(value)) {
        if (!std::all_of(item.begin(), item.end(), Is_Hex_Digit)) return "allowed characters are 0-9, a-z, A-Z";
        if (!item.empty() && item.size() != 32)
            return "must be 16 byte long hexadecimal coded text (32 byte long) value";
    }
    return {};
}

std::string Md5_Stored_Rules(const Rule_Input& in) { return Md5_Items(in.Value); }

std::string Md5_Generated_Rules(const Rule_Input& in)
{
    std::string finding = Md5_Items(in.Value);
    if (!finding.empty() || in.Value.empty()) return finding;
    const std::string stored = in.Document.Get("MD5Stored");
    if (!stored.empty() && To_Lower(stored) != To_Lower(in.Value)) return "failed verification";
    return {};
}

// An XMP packet is an XML document; other bytes would be embedded as they
// are and break every reader of the packet.
std::string Xml_Rules(const Rule_Input& in)
{
    if (in.Value.empty()) return {};
    tinyxml2::XMLDocument document;
    if (document.Parse(in.Value.data(), in.Value.size()) == tinyxml2::XML_SUCCESS && document.RootElement()) return {};
    return "is not well-formed XML (line " + std::to_string(document.ErrorLineNum()) + ")";
}

std::string Icmt_Rules(const Rule_Input& in)
{
    return in.Value.empty() ? "must not be empty (Velmora recommandations)" : std::string();
}

std::string Iarl_Rules(const Rule_Input& in) { return First_Failure(Iarl_Checks, in.Value); }

std::string Icrd_Rules(const Rule_Input& in)
{
    return in.Value.empty() ? std::string() : First_Failure(Icrd_Checks, in.Value);
}

std::string Idit_Rules(const Rule_Input& in)
{
    return in.Value.empty() ? std::string() : First_Failure(Idit_Checks, in.Value);
}

// A Tdat value with other bytes would read back as hexadecimal.
std::string Tdat_Characters(const Rule_Input& in)
{
    if (Tdat_Text_Is_Readable(in.Name, in.Value)) return {};
    return in.Name[0] == 't' ? "allowed characters are 0-9, ':' and ';' (Tdat)" : "allowed characters are 0-9 (Tdat)";
}

std::string Reel_Rules(const Rule_Input& in) { return Tdat_Characters(in); }

std::string Timecode_Rules(const Rule_Input& in)
{
    if (in.Value.empty()) return {};
    const bool ismp = in.Name == "ISMP";
    const std::string& rate_text = in.Document.Vid_FrameRate;
    const uint8_t frame = Frame_Number(in.Value);
    std::string finding;
    if (in.Options.Info_Requirements) {
        if (!Is_Timecode(in.Value, ismp))
            finding = ismp ? "format must be HH:MM:SS.FF (INFO Requirements)" : "format must be HH:MM:SS:FF of HH:MM:SS;FF";
        else if (!rate_text.empty() && frame >= Frame_Rate(rate_text))
            finding = std::string("frame number must not be more or equal to frame rate") + (ismp ? " (INFO Requirements)" : "");
    }
    // Without video the rate reads as 0, so this test refuses every frame.
    if (in.Options.Velmora_Recommendations && frame >= Frame_Rate(rate_text))
        finding = "frame number must not be more or equal to frame rate (Velmora Recommandations)";
    // The format looks at the last 11 characters only.
    if (finding.empty() && !ismp) finding = Tdat_Characters(in);
    return finding;
}

// Rule groups by canonical field name; a group runs only when its level is
// on (no level: always).
struct Rule_Group {
    std::string_view Name;
    bool Set_Options::*Level;
    const char* Label;
    std::string (*Rules)(const Rule_Input&);
};

constexpr Rule_Group Rule_Groups[] = {
    {"md5stored", nullptr, "malformed input, MD5Stored ", Md5_Stored_Rules},
    {"xmp", nullptr, "malformed input, XMP ", Xml_Rules},
    {"md5generated", nullptr, "malformed input, MD5Generated ", Md5_Generated_Rules},
    {"ICMT", &Set_Options::Velmora_Recommendations, "malformed input, Description ", Icmt_Rules},
    {"IARL", &Set_Options::Velmora_Recommendations, "malformed input, IARL ", Iarl_Rules},
    {"ICRD", &Set_Options::Info_Recommendations, "malformed input, ICRD ", Icrd_Rules},
    {"ISMP", nullptr, "malformed input, ISMP ", Timecode_Rules},
    {"tc_a", nullptr, "malformed input, tc_a ", Timecode_Rules},
    {"tc_o", nullptr, "malformed input, tc_o ", Timecode_Rules},
    {"rn_a", nullptr, "malformed input, rn_a ", Reel_Rules},
    {"rn_o", nullptr, "malformed input, rn_o ", Reel_Rules},
    {"IDIT", &Set_Options::Info_Requirements, "malformed input, IDIT ", Idit_Rules},
};

} // namespace

bool Riff_Document::Validate(const std::string& name, const std::string& value_in, Set_Options options)
{
    Validation_Text.clear();
    const std::string canonical = Field_Canonical(name);
    // Text loaded from a "file://" path reaches here with its own line ends.
    const std::string value = Normalized_Line_Ends(value_in);
    if (options.Info_Recommendations) options.Info_Requirements = true;
    if (!IsParsed) return true;

    if (canonical == "ICMD") {
        if (!options.Info_Requirements || value.find_first_of("\r\n") == std::string::npos) return true;
        Errors_Stream << File_Name() << ": malformed input (ICMD=" << value << ", carriage return are not acceptable)\n";
        return false;
    }

    for (const Rule_Group& group : Rule_Groups) {
        if (group.Name != canonical) continue;
        if (group.Level && !(options.*group.Level)) break;
        const std::string finding = group.Rules(Rule_Input{*this, canonical, value, options});
        if (!finding.empty()) Validation_Text = group.Label + finding;
        break;
    }
    if (Validation_Text.empty()) return true;
    Errors_Stream << File_Name() << ": " << Validation_Text << '\n';
    return false;
}

} // namespace korvel

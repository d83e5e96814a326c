// SPDX-License-Identifier: Apache-2.0
// Formatting rules checked before a field value is stored. Each field has a
// group of checks run in order; the first one that fails names the problem.
#include "handler/Riff_Document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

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
     "must be \"Www Mmm dd hh:mm:ss yyyy\" (\\n\\0 is added automatically)"},
}};

// An ISMP timecode: HH:MM:SS.FF in the last 11 characters.
bool Is_Ismp_Timecode(const std::string& v)
{
    const size_t n = v.size();
    if (n < 11) return false;
    const bool separator_ok = At(v, n - 2) == '.';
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

std::string Not_Well_Formed(int line) { return "is not well-formed XML (line " + std::to_string(line) + ")"; }

int Line_At(const std::string& text, size_t position)
{
    return 1 + int(std::count(text.begin(), text.begin() + std::string::difference_type(position), '\n'));
}

bool Is_Name_Start(char c)
{
    return Is_Upper(c) || In(c, 'a', 'z') || c == '_' || c == ':' || uint8_t(c) >= 0x80;
}

// The parser takes every "<?" for an XML declaration and accepts one only at
// the start of the document, where XML allows processing instructions
// anywhere outside markup: the XMP packet wrapper is made of them, one
// before and one after the document element. Each one but the declaration
// is checked here (a target name, not "xml" in any case) and blanked for the
// parser, its line ends kept so that the parser's line numbers stay right.
// Comments and CDATA sections may hold "<?" as text; nothing else outside a
// tag may hold a "<". Empty when the text passes, else the finding.
std::string Blank_Processing_Instructions(std::string& text)
{
    static const std::string Byte_Order_Mark = "\xEF\xBB\xBF";
    const size_t start = Starts_With(text, Byte_Order_Mark) ? Byte_Order_Mark.size() : 0;
    for (size_t at = text.find('<', start); at != std::string::npos; at = text.find('<', at + 1)) {
        for (const auto& [open, close] : {std::pair{"<!--", "-->"}, std::pair{"<![CDATA[", "]]>"}}) {
            if (text.compare(at, std::strlen(open), open) != 0) continue;
            const size_t end = text.find(close, at + std::strlen(open));
            if (end == std::string::npos) return Not_Well_Formed(Line_At(text, at));
            at = end;
            break;
        }
        if (text.compare(at, 2, "<?") != 0) continue;
        const size_t end = text.find("?>", at + 2);
        if (end == std::string::npos || !Is_Name_Start(At(text, at + 3))) return Not_Well_Formed(Line_At(text, at));
        const size_t target_end = std::min(end, text.find_first_of(" \t\r\n", at + 2));
        const bool reserved = To_Lower(text.substr(at + 2, target_end - at - 2)) == "xml";
        if (reserved && at == start) continue;
        if (reserved) return Not_Well_Formed(Line_At(text, at));
        for (size_t i = at; i < end + 2; ++i)
            if (text[i] != '\n' && text[i] != '\r') text[i] = ' ';
        at = end + 1;
    }
    return {};
}

// An XMP packet is an XML document; other bytes would be embedded as they
// are and break every reader of the packet.
std::string Xml_Rules(const Rule_Input& in)
{
    if (in.Value.empty()) return {};
    std::string text = in.Value;
    const std::string finding = Blank_Processing_Instructions(text);
    if (!finding.empty()) return finding;
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return Not_Well_Formed(document.ErrorLineNum());
    // The parser takes a second document element, or text beside it.
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root) return Not_Well_Formed(Line_At(text, text.size()));
    for (const tinyxml2::XMLNode* node = document.FirstChild(); node; node = node->NextSibling())
        if ((node->ToElement() && node != root) || node->ToText()) return Not_Well_Formed(node->GetLineNum());
    return {};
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

// Drop-frame counting ("HH:MM:SS;FF") exists for these rates only, and at
// each of them skips this many frame numbers at the start of every minute
// but every tenth.
struct Drop_Frame_Rate {
    double Rate;
    int Dropped;
};
constexpr Drop_Frame_Rate Drop_Frame_Rates[] = {{30000.0 / 1001, 2}, {60000.0 / 1001, 4}};

const Drop_Frame_Rate* Drop_Frame_For(double rate)
{
    for (const Drop_Frame_Rate& drop : Drop_Frame_Rates)
        if (std::fabs(rate - drop.Rate) < 0.005) return &drop;
    return nullptr;
}

int Two_Digit_Number(const std::string& v, size_t position) { return (At(v, position) - '0') * 10 + (At(v, position + 1) - '0'); }

// A Tdat timecode as a timecode reader takes it: exactly "HH:MM:SS:FF" or
// "HH:MM:SS;FF", a time of day, and a frame that the stream's rate has.
std::string Tdat_Timecode_Rules(const Rule_Input& in)
{
    const std::string& v = in.Value;
    const char separator = At(v, 9);
    if (v.size() != 11 || !Digits(v, 1, 2) || At(v, 3) != ':' || !Digits(v, 4, 5) || At(v, 6) != ':'
        || !Digits(v, 7, 8) || (separator != ':' && separator != ';') || !Digits(v, 10, 11))
        return "format must be HH:MM:SS:FF or HH:MM:SS;FF";
    const int hours = Two_Digit_Number(v, 1), minutes = Two_Digit_Number(v, 4), seconds = Two_Digit_Number(v, 7);
    const int frame = Two_Digit_Number(v, 10);
    if (hours > 23) return "hours (HH) must be between 00 and 23";
    if (minutes > 59) return "minutes (MM) must be between 00 and 59";
    if (seconds > 59) return "seconds (SS) must be between 00 and 59";
    // Several video streams: the first one's rate counts. Without video
    // there is no rate to hold the frame against.
    const std::string rate_text = in.Document.Vid_FrameRate.substr(0, in.Document.Vid_FrameRate.find(' '));
    const double rate = Leading_Number(rate_text);
    if (rate <= 0) return {};
    if (frame >= rate) return "frame number must not be more or equal to frame rate (" + rate_text + ")";
    if (separator != ';') return {};
    const Drop_Frame_Rate* drop = Drop_Frame_For(rate);
    if (!drop) return "';' (drop frame) is only for 29.97 and 59.94 fps, the video frame rate is " + rate_text;
    if (seconds == 0 && minutes % 10 != 0 && frame < drop->Dropped)
        return "frame number " + v.substr(9) + " does not exist at the start of minute " + v.substr(3, 2)
               + " in drop-frame counting";
    return {};
}

std::string Timecode_Rules(const Rule_Input& in)
{
    if (in.Value.empty()) return {};
    const bool ismp = in.Name == "ISMP";
    const std::string& rate_text = in.Document.Vid_FrameRate;
    const uint8_t frame = Frame_Number(in.Value);
    std::string finding;
    if (in.Options.Info_Requirements && !ismp) {
        finding = Tdat_Timecode_Rules(in);
    } else if (in.Options.Info_Requirements) {
        if (!Is_Ismp_Timecode(in.Value))
            finding = "format must be HH:MM:SS.FF (INFO Requirements)";
        else if (!rate_text.empty() && frame >= Frame_Rate(rate_text))
            finding = "frame number must not be more or equal to frame rate (INFO Requirements)";
    }
    // Without video the rate reads as 0, so this test refuses every frame.
    if (in.Options.Velmora_Recommendations && frame >= Frame_Rate(rate_text))
        finding = "frame number must not be more or equal to frame rate (Velmora Recommandations)";
    // Without the requirements only the bytes that a Tdat chunk holds as
    // text are looked at.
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
    Validation_Finding.clear();
    const std::string canonical = Field_Canonical(name);
    // Text loaded from a "file://" path reaches here with its own line ends.
    const std::string value = Normalized_Line_Ends(value_in);
    if (options.Info_Recommendations) options.Info_Requirements = true;
    if (!IsParsed) return true;

    if (canonical == "ICMD") {
        if (!options.Info_Requirements || value.find_first_of("\r\n") == std::string::npos) return true;
        Say_Of_File(Severity::Error, "malformed input (ICMD=" + value + ", carriage return are not acceptable)");
        return false;
    }

    for (const Rule_Group& group : Rule_Groups) {
        if (group.Name != canonical) continue;
        if (group.Level && !(options.*group.Level)) break;
        const std::string finding = group.Rules(Rule_Input{*this, canonical, value, options});
        if (!finding.empty()) Validation_Finding = group.Label + finding;
        break;
    }
    if (Validation_Finding.empty()) return true;
    Say_Of_File(Severity::Error, Validation_Finding);
    return false;
}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// Formatting rules of the field values, per rule level: the message of the
// first rule broken, and the values that pass.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include "support/Riff_Builder.h"
#include "tests/handler/fields_doc.h"

namespace korvel {
namespace {

using namespace korvel::test;

// Each level names one combination of the three option switches, and Options_Of turns it into the
// Set_Options that Validate reads. A new level needs its own case there, or it falls through the
// switch and behaves like Default.
enum class Level {
    Default,
    None,
    Recommendations,
    Velmora,
    Velmora_Only
};

// Each level starts from a default Set_Options and changes just the switches it names. Default and
// None give different results for the same value, for example IDIT "2024-01-01", so the INFO
// requirements are on unless a level turns them off.
Set_Options Options_Of(Level level)
{
    Set_Options o;
    switch (level) {
    case Level::Default: break;
    case Level::None: o.Info_Requirements = false; break;
    // The requirements go off here so that a message can come from the recommendations alone. IDIT
    // "2024-01-01" passes at None but is refused at this level, which shows that the
    // recommendations bring the IDIT rules with them.
    case Level::Recommendations:
        o.Info_Requirements = false;
        o.Info_Recommendations = true;
        break;
    // The requirements stay on beside the Velmora rules, so a value has to pass both sets.
    // Velmora_Only separates the two: tc_a "0123" passes there, since the HH:MM:SS:FF format
    // belongs to the requirements.
    case Level::Velmora: o.Velmora_Recommendations = true; break;
    case Level::Velmora_Only:
        o.Info_Requirements = false;
        o.Velmora_Recommendations = true;
        break;
    }
    return o;
}

// One value and the outcome expected of it. The names are spelled in mixed case on purpose:
// "idit", "iarl" and "TC_O" must reach the same rules as the usual spelling, while the label in
// the message keeps one spelling.
struct Rule_Case {
    const char* name;
    std::string value;
    Level level;
    // Given without the "clip.avi: " in front and the line end behind, both of which Check adds
    // for the error output. The bare text is what Validation_Text must return.
    std::string message; // label and message; empty: the value passes
};

// Runs each case on a Fields_Doc of its own, so no message or value carries over from one case to
// the next. The outcome is checked through the return value, the error line and the stored
// message, all derived from whether the expected message is empty.
void Check(const std::vector<Rule_Case>& cases, const std::string& frame_rate = "")
{
    for (const Rule_Case& c : cases) {
        Fields_Doc d;
        // The rate is set directly as text, so the frame number rules can be tested without a
        // video stream. The empty default stands for a file without video, where the plain frame
        // number test has nothing to compare with.
        d.Doc.Vid_FrameRate = frame_rate;
        const bool passed = d.Doc.Validate(c.name, c.value, Options_Of(c.level));
        EXPECT_EQ(passed, c.message.empty()) << c.name << "=" << c.value;
        // The whole output is compared, not searched, so a second message for the same value would
        // fail the case too. The wording must match the validator's byte for byte; a message
        // changed there has to be changed here as well.
        EXPECT_EQ(d.Take_Errors(), c.message.empty() ? "" : "clip.avi: " + c.message + "\n") << c.name << "=" << c.value;
        EXPECT_EQ(d.Doc.Validation_Text(), c.message) << c.name << "=" << c.value;
        // A broken rule belongs in Validation_Text; Errors_Text must stay empty even when the
        // value was refused.
        EXPECT_EQ(d.Doc.Errors_Text(), "");
    }
}

const std::string Idit = "malformed input, IDIT ";

// The text is examined from left to right and the first position that fails gives the message. A
// text that ends early therefore fails at the first position it does not reach: "Mo" gives the
// week message, "Mon" the one for the 4th character, and a year of "202" the year message.
TEST(Validation_Idit, Asctime_Form)
{
    const std::string week = Idit + "1st to 3rd characters must be a 3-letter week (first letter uppercase) (INFO Requirements)";
    const std::string day = Idit + "9th and 10th characters (Day) must be between '00' and '31' (INFO Requirements)";
    const std::string hours = Idit + "12th and 13th characters (Hours) must be between '00' and '23' (INFO Requirements)";
    const std::string year = Idit + "21th to 24th characters (Year) must be between '0000' and '9999' (INFO Requirements)";
    // The doubled backslashes make the message show \n and \0 as visible characters. A real zero
    // byte would end the literal when it is joined to Idit and cut the closing text off. This
    // message appears once all 24 characters are good and more follow, as with a trailing space or
    // line feed.
    const std::string length = Idit + "must be \"Www Mmm dd hh:mm:ss yyyy\" (\\n\\0 is added automatically)";
    // The weekday has to be one of the names but is not compared with the date: 31 December 9999
    // is a Friday and passes as "Sat". A day padded with a space, as in "Jan  1", is refused
    // because two digits are required.
    Check({
        {"IDIT", "Mon Jan 01 12:00:00 2024", Level::Default, ""},
        {"idit", "Sat Dec 31 23:59:59 9999", Level::Default, ""},
        {"IDIT", "Sun Feb 31 00:00:00 0000", Level::Default, ""}, // day 31 in any month, day 00 too
        {"IDIT", "Wed Jan 00 00:00:00 1990", Level::Default, ""},
        {"IDIT", "", Level::Default, ""},
        {"IDIT", "2024-01-01", Level::Default, week},
        {"IDIT", "mon Jan 01 12:00:00 2024", Level::Default, week},
        {"IDIT", "Mo", Level::Default, week},
        {"IDIT", "Mon", Level::Default, Idit + "4th character must be space character"},
        {"IDIT", "Mon_Jan 01 12:00:00 2024", Level::Default, Idit + "4th character must be space character"},
        {"IDIT", "Mon JAN 01 12:00:00 2024", Level::Default,
         Idit + "5th to 7th characters must be a 3-letter month (first letter uppercase) (INFO Requirements)"},
        {"IDIT", "Mon Jan_01 12:00:00 2024", Level::Default, Idit + "8th character must be space character"},
        {"IDIT", "Mon Jan 32 12:00:00 2024", Level::Default, day},
        {"IDIT", "Mon Jan 40 12:00:00 2024", Level::Default, day},
        {"IDIT", "Mon Jan  1 12:00:00 2024", Level::Default, day},
        {"IDIT", "Mon Jan 01_12:00:00 2024", Level::Default, Idit + "11th character must be space character"},
        {"IDIT", "Mon Jan 01 24:00:00 2024", Level::Default, hours},
        {"IDIT", "Mon Jan 01 30:00:00 2024", Level::Default, hours},
        {"IDIT", "Mon Jan 01 2x:00:00 2024", Level::Default, hours},
        {"IDIT", "Mon Jan 01 12.00:00 2024", Level::Default, Idit + "14th character must be ':' (INFO Requirements)"},
        {"IDIT", "Mon Jan 01 12:60:00 2024", Level::Default,
         Idit + "15th and 16th characters (Minutes) must be between '00' and '59' (INFO Requirements)"},
        {"IDIT", "Mon Jan 01 12:00.00 2024", Level::Default, Idit + "17th character must be ':' (INFO Requirements)"},
        {"IDIT", "Mon Jan 01 12:00:60 2024", Level::Default,
         Idit + "18th and 19th characters (Seconds) must be between '00' and '59' (INFO Requirements)"},
        {"IDIT", "Mon Jan 01 12:00:0x 2024", Level::Default,
         Idit + "19th and 19th characters (Seconds) must be between '00' and '59' (INFO Requirements)"},
        {"IDIT", "Mon Jan 01 12:00:00_2024", Level::Default, Idit + "20th character must be space character"},
        {"IDIT", "Mon Jan 01 12:00:00 20x4", Level::Default, year},
        {"IDIT", "Mon Jan 01 12:00:00 202", Level::Default, year},
        {"IDIT", "Mon Jan 01 12:00:00 2024 ", Level::Default, length},
        {"IDIT", "Mon Jan 01 12:00:00 2024\n", Level::Default, length},
        // Off with the requirements; the recommendations bring them back.
        {"IDIT", "2024-01-01", Level::None, ""},
        {"IDIT", "2024-01-01", Level::Velmora_Only, ""},
        {"IDIT", "2024-01-01", Level::Recommendations, week},
    });
}

const std::string Icrd = "malformed input, ICRD ";

// These rules apply under the recommendations; at Default and Velmora even "whenever" passes. The
// length counts first here, unlike in IDIT: "202" gets the length message rather than the year
// message, and "20245" is refused although it begins with a good year.
TEST(Validation_Icrd, Date_Forms_Under_Recommendations)
{
    const std::string length = Icrd + "must be YYYY, YYYY-MM, or YYYY-MM-DD or YYYY-MM-DD+junk (INFO Recommandations)";
    const std::string year = Icrd + "1st to 4th characters (Year) must be between '0000' and '9999' (INFO Recommandations)";
    const std::string month = Icrd + "6th and 7th characters (Month) must be between '01' and '12' (INFO Recommandations)";
    const std::string day = Icrd + "9th and 10th characters (Day) must be between '01' and '23' (INFO Recommandations)";
    const Level R = Level::Recommendations;
    // Lengths 4, 7 and 10 or more are accepted, and the parts are then checked in order.
    // "2024-1x-01" therefore stops at the month before its day is looked at, and "2024-05-0", with
    // 9 characters, never gets as far as its day.
    Check({
        {"ICRD", "whenever", Level::Default, ""},
        {"ICRD", "whenever", Level::Velmora, ""},
        {"ICRD", "", R, ""},
        {"ICRD", "2024", R, ""},
        {"ICRD", "2024-05", R, ""},
        {"ICRD", "2024-10", R, ""},
        {"ICRD", "2024-05-04", R, ""},
        {"ICRD", "2024-05-31", R, ""},
        {"ICRD", "2024-05-19", R, ""},
        {"ICRD", "2024-12-30 10:00 anything", R, ""}, // nothing after the day is examined
        {"ICRD", "20245", R, length},
        {"ICRD", "2024-05-0", R, length},
        {"ICRD", "202", R, length},
        {"ICRD", "20x4", R, year},
        {"ICRD", "2024/05", R, Icrd + "5th character must be '-' (INFO Recommandations)"},
        {"ICRD", "2024-00", R, month},
        {"ICRD", "2024-13", R, month},
        {"ICRD", "2024-20", R, month},
        {"ICRD", "2024-1x-01", R, month},
        {"ICRD", "2024-05/04", R, Icrd + "8th character must be '-' (INFO Recommandations)"},
        {"ICRD", "2024-05-00", R, day},
        {"ICRD", "2024-05-32", R, day},
        {"ICRD", "2024-05-40", R, day},
        {"ICRD", "2024-05-2x", R, day},
    });
}

const std::string Iarl = "malformed input, IARL ";

// The characters are checked as far as the text reaches, and the minimum length comes after them.
// "US;" is reported for its 3rd character although it is also too short, while "US" and "US, "
// have nothing wrong but their length. An empty value has a message of its own.
TEST(Validation_Iarl, Country_Code_Comma_Space_Under_Velmora)
{
    const Level V = Level::Velmora;
    Check({
        {"IARL", "", Level::Default, ""},
        {"IARL", "anything", Level::Recommendations, ""},
        {"IARL", "US, Library", V, ""},
        {"IARL", "US, L", V, ""},
        {"iarl", "US, L", Level::Velmora_Only, ""},
        {"IARL", "", V, Iarl + "must not be empty (Velmora recommandations)"},
        {"IARL", "us, Library", V, Iarl + "1st character must be between 'A' and 'Z' (Velmora recommandations)"},
        {"IARL", "Us, Library", V, Iarl + "2nd character must be between 'A' and 'Z' (Velmora recommandations)"},
        {"IARL", "U", V, Iarl + "length is minimum 5 characters (Velmora recommandations)"},
        {"IARL", "US", V, Iarl + "length is minimum 5 characters (Velmora recommandations)"},
        {"IARL", "US;", V, Iarl + "3rd character must be a comma (Velmora recommandations)"},
        {"IARL", "US,x", V, Iarl + "4th character must be a space (Velmora recommandations)"},
        {"IARL", "US, ", V, Iarl + "length is minimum 5 characters (Velmora recommandations)"},
    });
}

// For ICMT the Velmora rules ask just for some text and let line breaks through; its message uses
// the label Description instead of the field name. The ICMD rule is the reverse: it refuses line
// breaks, and it goes off with the INFO requirements, as the None case shows.
TEST(Validation_Icmt_Icmd, Empty_Comment_And_Line_Breaks)
{
    Check({
        {"ICMT", "", Level::Default, ""},
        {"ICMT", "x", Level::Velmora, ""},
        {"ICMT", "a\r\nb", Level::Velmora, ""},
        {"ICMT", "", Level::Velmora, "malformed input, Description must not be empty (Velmora recommandations)"},
        {"ICMD", "ab", Level::Default, ""},
        {"ICMD", "a\nb", Level::None, ""},
    });
    // ICMD writes its own line, with the value's line ends as stored.
    for (const char* value : {"a\nb", "a\rb", "a\r\nb"}) {
        // These cases cannot go through Check, because ICMD reports its refusal in the error
        // output while Validation_Text stays empty, and Check expects the same message in both.
        Fields_Doc d;
        EXPECT_FALSE(d.Doc.Validate("icmd", value, Set_Options()));
        // One expected text serves all three values: a lone line feed, a lone carriage return and
        // the pair are each shown as the pair.
        EXPECT_EQ(d.Take_Errors(), "clip.avi: malformed input (ICMD=a\r\nb, carriage return are not acceptable)\n");
        EXPECT_EQ(d.Doc.Validation_Text(), "");
    }
}

// ISMP is looked at in its last 11 characters; a Tdat timecode must be
// exactly HH:MM:SS:FF or HH:MM:SS;FF and a time of day.
TEST(Validation_Timecode, Format)
{
    const std::string ismp = "malformed input, ISMP format must be HH:MM:SS.FF (INFO Requirements)";
    // The label is in lower case however the caller spells the name, so the case passed as "TC_O"
    // expects the tc_o message.
    const std::string tc_a = "malformed input, tc_a format must be HH:MM:SS:FF or HH:MM:SS;FF";
    const std::string tc_o = "malformed input, tc_o format must be HH:MM:SS:FF or HH:MM:SS;FF";
    const Level D = Level::Default;
    // No frame rate is given, so frame 99 passes and only the shape and the time of day count. The
    // two kinds of field differ in range: ISMP accepts 99 hours and reports 60 minutes as a format
    // error, while a tc_ field stops at 23 hours and has a separate message for each part out of
    // range.
    Check({
        {"ISMP", "10:00:00.12", D, ""},
        {"ISMP", "", D, ""},
        {"ISMP", "99:59:59.99", D, ""},
        {"ISMP", "at 10:00:00.12", D, ""},
        {"ISMP", "10:00:00:12", D, ismp},
        {"ISMP", "0:00:00.12", D, ismp},
        {"ISMP", "10:60:00.12", D, ismp},
        {"ISMP", "10:00:60.12", D, ismp},
        {"ISMP", "1a:00:00.12", D, ismp},
        {"ISMP", "10:00:00.1x", D, ismp},
        {"ISMP", "10-00:00.12", D, ismp},
        {"tc_A", "10:00:00:12", D, ""},
        {"tc_a", "10:00:00;12", D, ""},
        // Other bytes than digits, ':' and ';' would read back as hexadecimal.
        {"tc_a", "xyz10:00:00;12", D, tc_a},
        {"tc_a", "10:00:00.12", D, tc_a},
        {"TC_O", "10:00:00", D, tc_o},
        {"tc_o", "10:00:0a:00", D, tc_o},
        {"tc_o", "01:00:00:00:00", D, tc_o},
        {"tc_o", "1:00:00:00", D, tc_o},
        {"tc_o", "01:00:00:000", D, tc_o},
        {"tc_o", "01;00:00:00", D, tc_o},
        {"tc_o", "23:59:59:99", D, ""},
        {"tc_o", "24:00:00:00", D, "malformed input, tc_o hours (HH) must be between 00 and 23"},
        {"tc_o", "99:00:00:00", D, "malformed input, tc_o hours (HH) must be between 00 and 23"},
        {"tc_o", "00:60:00:00", D, "malformed input, tc_o minutes (MM) must be between 00 and 59"},
        {"tc_o", "00:00:60:00", D, "malformed input, tc_o seconds (SS) must be between 00 and 59"},
        // Without the requirements the format is not checked; bytes that the
        // Tdat chunk can not hold as text still are.
        {"tc_o", "0123", Level::None, ""},
        {"tc_o", "garbage", Level::None, "malformed input, tc_o allowed characters are 0-9, ':' and ';' (Tdat)"},
        {"ISMP", "garbage", Level::None, ""},
        {"tc_a", "10:00:00.12", Level::Recommendations, tc_a},
    });
}

TEST(Validation_Timecode, Frame_Number_Against_The_Frame_Rate)
{
    // Frames count from 0, so the highest one allowed is the last whole number below the rate: 24
    // at 25.000, and 29 at 29.970, where 30 is already too high. For the tc_ fields the message
    // ends with the rate, for ISMP with the rule level.
    const std::string frame = "frame number must not be more or equal to frame rate";
    // The Velmora level has its own frame test with its own ending. Where both tests fail, this
    // message is the one that remains, as for tc_o "01:00:00:25".
    const std::string velmora = "frame number must not be more or equal to frame rate (Velmora Recommandations)";
    const std::string format = "malformed input, tc_a format must be HH:MM:SS:FF or HH:MM:SS;FF";
    const Level D = Level::Default;
    // In the two long ISMP values the last 11 characters have a good format, so just the frame
    // number decides. The text from the 10th character begins with 28110, which is 109 times 256
    // plus 206, and 206 is not below 25. In the other it begins with 25610, which is 100 times 256
    // plus 10, and 10 passes.
    Check({
              {"tc_o", "01:00:00:24", D, ""},
              {"tc_o", "01:00:00:25", D, "malformed input, tc_o " + frame + " (25.000)"},
              {"tc_a", "01:00:00;99", D, "malformed input, tc_a " + frame + " (25.000)"},
              {"tc_a", "01:00:00;00", D, "malformed input, tc_a ';' (drop frame) is only for 29.97 and 59.94 fps, the video frame rate is 25.000"},
              {"ISMP", "01:00:00.24", D, ""},
              {"ISMP", "01:00:00.25", D, "malformed input, ISMP " + frame + " (INFO Requirements)"},
              // For ISMP the frame number is the text from the 10th character, kept in 8 bits.
              {"ISMP", "10:00:00.28110:00:00.00", D, "malformed input, ISMP " + frame + " (INFO Requirements)"},
              {"ISMP", "10:00:00.25610:00:00.00", D, ""},
              {"tc_a", "10:00:00:28110:00:00:00", D, format},
              {"tc_o", "01:00:00:25", Level::None, ""},
              {"tc_o", "01:00:00:24", Level::Velmora, ""},
              {"tc_o", "01:00:00:25", Level::Velmora, "malformed input, tc_o " + velmora},
              {"ISMP", "01:00:00.25", Level::Velmora, "malformed input, ISMP " + velmora},
              // The second test runs whatever the format: here it replaces the format message.
              {"tc_a", "10:00:00.30", Level::Velmora, "malformed input, tc_a " + velmora},
              {"tc_a", "10:00:00.12", Level::Velmora, format},
              {"tc_a", "garbage", Level::Velmora_Only, "malformed input, tc_a allowed characters are 0-9, ':' and ';' (Tdat)"},
              {"tc_a", "0123", Level::Velmora_Only, ""},
          },
          "25.000");

    // Several video streams: the first rate counts.
    Check({{"tc_o", "01:00:00:29", D, ""}, {"tc_o", "01:00:00:30", D, "malformed input, tc_o " + frame + " (29.970)"}},
          "29.970 / 50.000");

    // Drop-frame counting skips frames 00 and 01 (at 59.94 fps 00 to 03) at
    // the start of each minute but every tenth.
    const std::string dropped = "malformed input, tc_a frame number ";
    // At 29.97 fps, counting 30 numbers a second would run 108 ahead in an hour; leaving out two
    // numbers in 54 of the 60 minutes makes up for it. So 00 and 01 are refused at 01:01:00 and 02
    // is the first that exists. Minutes 00 and 20 keep them, as does second 01, and the ':'
    // separator means no numbers are skipped.
    Check({
              {"tc_a", "01:00:00;00", D, ""},
              {"tc_a", "01:01:00;00", D, dropped + "00 does not exist at the start of minute 01 in drop-frame counting"},
              {"tc_a", "01:01:00;01", D, dropped + "01 does not exist at the start of minute 01 in drop-frame counting"},
              {"tc_a", "01:01:00;02", D, ""},
              {"tc_a", "01:01:01;00", D, ""},
              {"tc_a", "01:20:00;00", D, ""},
              {"tc_a", "01:01:00:00", D, ""},
          },
          "29.970");
    // Twice the rate skips twice as many numbers, 00 to 03, so 04 is the first of minute 01. Frame
    // 60 is past the rate and gets the frame rate message.
    Check({{"tc_a", "01:01:00;03", D, dropped + "03 does not exist at the start of minute 01 in drop-frame counting"},
           {"tc_a", "01:01:00;04", D, ""},
           {"tc_a", "01:01:00;60", D, "malformed input, tc_a " + frame + " (59.940)"}},
          "59.940");
    // A rate of exactly 30 has no drift to correct, so ';' is refused even at minute 00, where
    // drop-frame counting skips nothing.
    Check({{"tc_a", "01:00:00;00", D, "malformed input, tc_a ';' (drop frame) is only for 29.97 and 59.94 fps, the video frame rate is 30.000"}},
          "30.000");

    // Without video neither the frame number nor the drop-frame separator is
    // checked, except by the second test, for which every frame number
    // reaches the missing rate.
    Check({
              {"tc_o", "01:00:00:99", D, ""},
              {"tc_o", "01:00:00;99", D, ""},
              {"ISMP", "01:00:00.99", D, ""},
              {"tc_o", "01:00:00:00", Level::Velmora, "malformed input, tc_o " + velmora},
          },
          "");
}

// The same 16 bytes in lower and upper case. The two must count as equal when digests are
// compared, which the test of generated against stored digests relies on.
const std::string Digest_Lower = "0123456789abcdef0123456789abcdef";
const std::string Digest_Upper = "0123456789ABCDEF0123456789ABCDEF";

// The value is a list joined by " / ", and each item is checked by itself: characters first, then
// the length of 32. An empty item passes, so a list may end with the separator. Without its second
// space the slash is no separator but a character that is not allowed.
TEST(Validation_Md5, Digest_Texts_At_Every_Level)
{
    const std::string chars = "malformed input, MD5Stored allowed characters are 0-9, a-z, A-Z";
    const std::string size = "malformed input, MD5Stored must be 16 byte long hexadecimal coded text (32 byte long) value";
    // Both levels must give the same results, because the digest rules do not depend on the INFO
    // requirements.
    for (Level level : {Level::Default, Level::None}) {
        Check({
            {"md5stored", "", level, ""},
            {"MD5Stored", Digest_Lower + " / " + Digest_Upper, level, ""},
            {"md5stored", Digest_Lower + " / ", level, ""},
            {"md5stored", Digest_Lower.substr(1), level, size},
            {"md5stored", Digest_Lower + "0", level, size},
            {"md5stored", "g" + Digest_Lower.substr(1), level, chars},
            {"md5stored", Digest_Lower + " /" + Digest_Lower, level, chars},
            // The first item that fails gives the message.
            {"md5stored", Digest_Lower.substr(1) + " / g", level, size},
        });
    }
}

// The generated list is compared with the stored one as a whole, so two stored digests against one
// generated fail even though the first pair is equal. If either side is empty there is nothing to
// compare and the value passes. A malformed digest is reported for its characters, not as a failed
// verification.
TEST(Validation_Md5, Generated_Digests_Must_Match_The_Stored_Ones)
{
    const struct {
        std::string stored;
        std::string generated;
        std::string message;
    } cases[] = {
        {Digest_Lower, Digest_Upper, ""},
        {"", Digest_Lower, ""},
        {Digest_Lower, "", ""},
        {Digest_Lower, std::string(32, '0'), "malformed input, MD5Generated failed verification"},
        {Digest_Lower + " / " + Digest_Lower, Digest_Lower, "malformed input, MD5Generated failed verification"},
        {Digest_Lower, "x", "malformed input, MD5Generated allowed characters are 0-9, a-z, A-Z"},
    };
    for (const auto& c : cases) {
        Fields_Doc d;
        // Validate takes the stored digest from the document, so it has to be in place before the
        // generated one is checked. Check cannot do this, as it builds an empty document for each
        // case.
        d.Put(&Field_Values::Md5_Stored, "md5stored", c.stored);
        EXPECT_EQ(d.Doc.Validate("md5generated", c.generated, Options_Of(Level::None)), c.message.empty());
        EXPECT_EQ(d.Take_Errors(), c.message.empty() ? "" : "clip.avi: " + c.message + "\n") << c.generated;
    }
}

TEST(Validation, Every_Value_Passes_In_A_File_Not_Read)
{
    Fields_Doc d;
    // Each of the names below has a rule that "bad\nvalue" would break in a file that was read, so
    // the passes come from this flag alone.
    d.Doc.IsParsed = false;
    for (const char* name : {"IDIT", "ICMD", "ISMP", "md5stored"})
        EXPECT_TRUE(d.Doc.Validate(name, "bad\nvalue", Set_Options()));
    EXPECT_EQ(d.Take_Errors(), "");
}

// XMP that was not XML was embedded as it was.
TEST(Validation, Xmp_Must_Be_Well_Formed_Xml)
{
    Check({
        {"xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a>b</a></x:xmpmeta>", Level::Default, ""},
        {"xmp", "", Level::Default, ""},
        {"xmp", "<not xml", Level::Default, "malformed input, XMP is not well-formed XML (line 1)"},
        {"XMP", "<a>\r\n<b></a>", Level::Default, "malformed input, XMP is not well-formed XML (line 2)"},
        {"xmp", "plain text", Level::Default, "malformed input, XMP is not well-formed XML (line 1)"},
    });
}

// The set of characters is narrower than for the timecodes of the same chunk: "1:2" is refused
// here although ':' is allowed in tc_a and tc_o.
TEST(Validation, Reel_Numbers_Are_Digits)
{
    Check({
        {"rn_a", "0123", Level::Default, ""},
        {"rn_o", "", Level::Default, ""},
        {"rn_a", "REEL1", Level::Default, "malformed input, rn_a allowed characters are 0-9 (Tdat)"},
        {"rn_o", "1:2", Level::Default, "malformed input, rn_o allowed characters are 0-9 (Tdat)"},
    });
}

// Each value would be refused under a similar name with a rule: line breaks in ICMD, garbage in
// tc_a, broken XML in xmp. "tc_A_x" shows that a field name has to match in full, not just at its
// start.
TEST(Validation, Fields_Without_Rules_Pass)
{
    Check({
        {"INAM", "\n\n", Level::Velmora, ""},
        {"tc_A_x", "garbage", Level::Velmora, ""},
        {"rn_a", "0123", Level::Velmora, ""},
        {"axml", "<not xml", Level::Velmora, ""},
    });
}

// A value that was already in the file has to be accepted again, or a user could not undo an edit
// of a field that was malformed from the start. The exception covers exactly the text that was
// read; another text with the same defect is refused.
TEST(Validation_In_Set, A_Refused_Value_Read_From_The_File_Is_Stored_Anyway)
{
    Fields_Doc d;
    d.Put(&Field_Values::Info, "IDIT", "1990-01-02");
    EXPECT_TRUE(d.Doc.Set("IDIT", "Wed Jan 02 02:03:55 1990"));
    EXPECT_TRUE(d.Doc.Is_Changed("IDIT"));
    EXPECT_EQ(d.Take_Errors(), "");

    // Another malformed value is refused and leaves the field as it was.
    EXPECT_FALSE(d.Doc.Set("IDIT", "1990-01-03"));
    EXPECT_EQ(d.Value(&Field_Values::Info, "IDIT"), "Wed Jan 02 02:03:55 1990");
    // Discards the line of the refused value, so that the next comparison sees just the message of
    // the value put back.
    d.Take_Errors();

    // The value as read goes back in, with its error line.
    EXPECT_TRUE(d.Doc.Set("IDIT", "1990-01-02"));
    // The value is accepted but still reported, so a successful Set does not mean that the error
    // output is empty.
    EXPECT_EQ(d.Take_Errors(), "clip.avi: malformed input, IDIT 1st to 3rd characters must be a 3-letter week "
                               "(first letter uppercase) (INFO Requirements)\n");
    EXPECT_EQ(d.Value(&Field_Values::Info, "IDIT"), "1990-01-02");
    // The change is judged against the value read from the file, not by whether Set was called, so
    // two edits that end where they began count as none.
    EXPECT_FALSE(d.Doc.Is_Changed("IDIT"));
}

// Text taken from a file goes through the same rules as text given directly. Its lone line feed
// has become CR LF by the time the message is written.
TEST(Validation_In_Set, File_Text_Is_Checked_With_Normalised_Line_Ends)
{
    Temp_Dir dir;
    const std::string path = dir.File("cmd.txt");
    Write_All(path, "one\ntwo");
    Fields_Doc d;
    EXPECT_FALSE(d.Doc.Set("ICMD", "file://" + path));
    EXPECT_EQ(d.Take_Errors(), "clip.avi: malformed input (ICMD=one\r\ntwo, carriage return are not acceptable)\n");
    // A refused value must leave no trace: the INFO values are not even created, so the document
    // does not gain an empty set of them.
    EXPECT_EQ(d.Doc.Values.Info, nullptr);
}

} // namespace
} // namespace korvel

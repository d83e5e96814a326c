// SPDX-License-Identifier: Apache-2.0
#include "core/Json_Writer.h"

#include "util/Text.h"

namespace korvel {

namespace {

// A continuation byte: 10xxxxxx.
bool Is_Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at `at`, or 0 when it is not well formed.
size_t Sequence_Length(const std::string& bytes, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    const size_t left = bytes.size() - at;
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The smallest code point that needs a sequence of this length, used below to turn away
    // overlong forms: C0 AF decodes to 0x2F, which is under 0x80, so it yields 0.
    uint32_t lowest = 0;
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        code = lead & 0x07;
    } else
        return 0;
    // Must come before the loop, which reads up to `length` bytes from `at` without looking at the
    // end of the text.
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[at + i]);
        if (!Is_Continuation(c)) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// One character below U+0100 (a byte value) as JSON text.
void Append_Character(std::string& out, unsigned char c, bool as_latin1)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    // JSON allows no raw control character below 0x20 in a string; DEL is allowed but is escaped
    // here as well.
    if (c < 0x20 || c == 0x7F) {
        out += "\\u00" + Format_Hex(c, 2, true);
    } else if (c >= 0x80 && as_latin1) {
        // U+0080 to U+00FF in UTF-8: two bytes.
        out += char(0xC0 | (c >> 6));
        // For example 0xE9 becomes C3 A9: its top two bits go into the first byte, its low six
        // into the second.
        out += char(0x80 | (c & 0x3F));
    } else {
        // Bytes of valid UTF-8 from 0x80 up also pass here unchanged, so successive calls put each
        // sequence together again.
        out += char(c);
    }
}

std::string Pointer_Token(const std::string& key)
{
    // "~" goes first: the other order would turn the "~1" made from a "/" into "~01". "a/b~c"
    // gives "a~1b~0c".
    return Replace_All(Replace_All(key, "~", "~0"), "/", "~1");
}

} // namespace

bool Is_Utf8(const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = Sequence_Length(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string Json_Quoted(const std::string& bytes, bool& latin1)
{
    // Decided once for the whole text: a single malformed byte makes every byte from 0x80 up go in
    // as a character, even those in well-formed sequences, so one rule decodes it all.
    latin1 = !Is_Utf8(bytes);
    std::string out = "\"";
    for (char c : bytes) Append_Character(out, static_cast<unsigned char>(c), latin1);
    out += '"';
    return out;
}

void Json_Writer::New_Line(size_t depth)
{
    Out += '\n';
    Out.append((size_t(Base_Indent) + depth) * 2, ' ');
}

std::string Json_Writer::Pointer() const
{
    std::string pointer;
    // Value_Start has already counted the current value, hence the minus one: the third string of
    // array "a" in the outermost object gives "/a/2". A string outside any container gives an
    // empty pointer.
    for (const Level& level : Levels)
        pointer += '/' + (level.Is_Array ? Format_Unsigned(level.Count - 1) : Pointer_Token(level.Key));
    return pointer;
}

void Json_Writer::Value_Start()
{
    if (Levels.empty()) return;
    Level& level = Levels.back();
    if (level.Count > 0) Out += ',';
    ++level.Count;
    New_Line(Levels.size());
    if (!level.Is_Array) {
        bool unused = false;
        Out += Json_Quoted(Pending_Key, unused) + ": ";
        // Kept per level because members of a nested object overwrite Pending_Key, while Pointer
        // still needs the names of the outer ones.
        level.Key = Pending_Key;
    }
}

void Json_Writer::Key(const std::string& name) { Pending_Key = name; }

void Json_Writer::Open(char bracket, bool is_array)
{
    // Before the push, so that the comma, the key and the count belong to the enclosing level.
    Value_Start();
    Out += bracket;
    Levels.push_back({is_array, 0, {}});
}

void Json_Writer::Close(char bracket)
{
    // Read before the pop destroys the level. An empty container closes on the same line, as "{}"
    // or "[]".
    const bool empty = Levels.back().Count == 0;
    Levels.pop_back();
    if (!empty) New_Line(Levels.size());
    Out += bracket;
}

void Json_Writer::Begin_Object() { Open('{', false); }
void Json_Writer::End_Object() { Close('}'); }
void Json_Writer::Begin_Array() { Open('[', true); }
void Json_Writer::End_Array() { Close(']'); }

void Json_Writer::String(const std::string& bytes)
{
    Value_Start();
    bool latin1 = false;
    Out += Json_Quoted(bytes, latin1);
    // Only after Value_Start do the level's count and key describe this string.
    if (latin1) Latin1.push_back(Pointer());
}

void Json_Writer::Number(const std::string& digits)
{
    // Null calls Value_Start itself, so returning here keeps the value from being counted twice.
    if (digits.empty()) return Null();
    Value_Start();
    Out += digits;
}

void Json_Writer::Unsigned(uint64_t value) { Number(Format_Unsigned(value)); }

void Json_Writer::Bool(bool value)
{
    Value_Start();
    Out += value ? "true" : "false";
}

void Json_Writer::Null()
{
    Value_Start();
    Out += "null";
}

void Json_Writer::String_Or_Null(const std::string& bytes)
{
    if (bytes.empty()) return Null();
    String(bytes);
}

} // namespace korvel

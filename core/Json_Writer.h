// SPDX-License-Identifier: Apache-2.0
// A small JSON text writer for the reports: objects, arrays, strings,
// numbers and literals, indented two spaces a level.
//
// Metadata values are bytes as the file holds them, and not every file holds
// UTF-8. A value that is valid UTF-8 is written as it is; any other value is
// written with each byte as the character of the same number (U+0000 to
// U+00FF, that is ISO 8859-1), which loses nothing, and the writer keeps the
// JSON Pointer of every such value, so that a reader can encode them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

class Json_Writer {
public:
    // `indent` levels of two spaces come before every line but the first.
    explicit Json_Writer(int indent = 0) : Base_Indent(indent) {}

    void Begin_Object();
    void End_Object();
    void Begin_Array();
    void End_Array();
    // The name of the next member of the open object.
    void Key(const std::string& name);

    void String(const std::string& bytes);
    // `digits` is a number already in JSON form ("25", "29.970"); an empty
    // text stands for a value the file does not give and is written as null.
    void Number(const std::string& digits);
    void Unsigned(uint64_t value);
    void Bool(bool value);
    void Null();
    // A text value that is null when empty.
    void String_Or_Null(const std::string& bytes);

    const std::string& Text() const { return Out; }
    // Pointers (RFC 6901), from the outermost value written, of the strings
    // written byte per character.
    const std::vector<std::string>& Latin1_Pointers() const { return Latin1; }

private:
    struct Level {
        bool Is_Array = false;
        size_t Count = 0;
        std::string Key;
    };
    void Value_Start();
    void Open(char bracket, bool is_array);
    void Close(char bracket);
    void New_Line(size_t depth);
    std::string Pointer() const;

    int Base_Indent;
    std::string Out;
    std::vector<Level> Levels;
    std::vector<std::string> Latin1;
    std::string Pending_Key;
};

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool Is_Utf8(const std::string& bytes);
// `bytes` as a quoted JSON string; `latin1` tells whether the bytes were not
// UTF-8 and went in byte per character.
std::string Json_Quoted(const std::string& bytes, bool& latin1);

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// Byte-wise text helpers: case conversion, numbers and CSV. Nothing here
// depends on the process locale, which the front end sets to the user's.

#include "util/Text.h"

#include "util/File.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace korvel {

namespace {

// ASCII only, never the locale's rules: a Turkish or other locale would
// otherwise change option names and bytes of values and file names.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool Needs_Quotes(const std::string& cell)
{
    return cell.find_first_of(",\"\r\n") != std::string::npos;
}

void Append_Two_Digits(std::string& out, int value)
{
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

// Reads one cell starting at `pos`; leaves `pos` on the byte after the cell
// (a "," or a row end, or the end of the text). A quoted cell runs to the
// next quote that is not doubled, row separators included; whatever follows
// its closing quote up to the next "," is kept rather than lost.
std::string Read_Cell(const std::string& text, size_t& pos, const std::string& row_separator)
{
    // Runs of plain characters are found and copied whole: a cell may hold
    // a comment of megabytes.
    std::string cell;
    if (pos < text.size() && text[pos] == '"') {
        ++pos;
        while (pos < text.size()) {
            const size_t quote = std::min(text.find('"', pos), text.size());
            cell.append(text, pos, quote - pos);
            pos = quote;
            if (pos == text.size()) break;
            if (text.size() - pos >= 2 && text[pos + 1] == '"') {
                cell += '"';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
    }
    const char separator = row_separator.empty() ? ',' : row_separator[0];
    while (pos < text.size()) {
        size_t stop = pos;
        while (stop < text.size() && text[stop] != ',' && text[stop] != separator) ++stop;
        cell.append(text, pos, stop - pos);
        pos = stop;
        if (pos == text.size() || text[pos] == ','
            || (!row_separator.empty() && text.compare(pos, row_separator.size(), row_separator) == 0))
            break;
        cell += text[pos++];
    }
    return cell;
}

} // namespace

std::string To_Lower(std::string text)
{
    for (char& c : text)
        c = Lower(c);
    return text;
}

std::string To_Upper(std::string text)
{
    for (char& c : text)
        c = Upper(c);
    return text;
}

std::string Format_Fixed(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    // std::to_chars never consults the locale and rounds the binary value
    // exactly, as printf's "%.*f" does.
    std::string out(64 + size_t(decimals), '\0');
    for (;;) {
        const auto result = std::to_chars(&out[0], &out[0] + out.size(), value,
                                          std::chars_format::fixed, decimals);
        if (result.ec == std::errc()) {
            out.resize(size_t(result.ptr - out.data()));
            return out;
        }
        out.resize(out.size() * 2);
    }
}

std::vector<std::string> Stream_Entries(const std::string& text)
{
    std::vector<std::string> entries;
    for (size_t start = 0; start < text.size();) {
        const size_t next = text.find(Stream_Separator, start);
        if (next == std::string::npos) {
            entries.push_back(text.substr(start));
            break;
        }
        entries.push_back(text.substr(start, next - start));
        start = next + Stream_Separator.size();
    }
    return entries;
}

std::string Format_Unsigned(uint64_t value)
{
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

std::string Format_Octal(uint64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, 8);
    return "0" + std::string(digits, result.ptr);
}

bool Is_Hex_Digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string Format_Hex(uint64_t value, int width, bool lower_case)
{
    const char* const digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (width > 0 && out.size() < size_t(width))
        out.insert(0, size_t(width) - out.size(), '0');
    return out;
}

std::string Replace_All(std::string text, const std::string& from, const std::string& to)
{
    // A text without `from` (most values, some of them large) comes back as
    // it went in, not copied.
    size_t at = from.empty() ? std::string::npos : text.find(from);
    if (at == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (; at != std::string::npos; start = at + from.size(), at = text.find(from, start)) {
        out.append(text, start, at - start);
        out += to;
    }
    out.append(text, start, std::string::npos);
    return out;
}

bool Starts_With(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool Ends_With(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size()
           && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

struct Name_Escape {
    char Byte;
    char Letter; // after the backslash
};
constexpr Name_Escape Name_Escapes[] = {{'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}};

} // namespace

std::string Escaped_Name(const std::string& name, bool& escaped)
{
    std::string text;
    text.reserve(name.size());
    escaped = false;
    for (const char c : name) {
        const Name_Escape* escape = nullptr;
        for (const Name_Escape& e : Name_Escapes)
            if (e.Byte == c) escape = &e;
        if (!escape) {
            text += c;
            continue;
        }
        escaped = true;
        text += '\\';
        text += escape->Letter;
    }
    return text;
}

bool Unescaped_Name(const std::string& text, std::string& name)
{
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        const Name_Escape* escape = nullptr;
        for (const Name_Escape& e : Name_Escapes)
            if (e.Letter == text[i]) escape = &e;
        if (!escape) return false;
        name += escape->Byte;
    }
    return true;
}

std::string Csv_Cell(const std::string& cell)
{
    if (!Needs_Quotes(cell))
        return cell;
    return '"' + Replace_All(cell, "\"", "\"\"") + '"';
}

std::string Csv_Line(const std::vector<std::string>& cells, const std::string& separator)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i)
            line += separator;
        line += Csv_Cell(cells[i]);
    }
    return line;
}

std::vector<std::string> Csv_Split(const std::string& line)
{
    std::vector<std::string> cells;
    size_t pos = 0;
    while (pos < line.size()) {
        cells.push_back(Read_Cell(line, pos, std::string()));
        if (pos < line.size())
            ++pos; // the ","; one at the very end opens no further cell
    }
    return cells;
}

std::vector<std::string> Csv_Next_Row(const std::string& text, const std::string& row_separator, size_t& pos,
                                      bool* ended)
{
    if (ended) *ended = false;
    if (row_separator.empty()) {
        std::vector<std::string> row;
        if (pos < text.size())
            row = Csv_Split(text.substr(pos));
        pos = text.size();
        return row;
    }
    std::vector<std::string> row;
    while (pos < text.size() && text.compare(pos, row_separator.size(), row_separator) != 0) {
        row.push_back(Read_Cell(text, pos, row_separator));
        if (pos < text.size() && text[pos] == ',')
            ++pos;
    }
    if (pos < text.size()) {
        pos += row_separator.size();
        if (ended) *ended = true;
    }
    return row;
}

std::string Time_Stamp()
{
    return Time_Stamp(Now());
}

std::string Time_Stamp(const Local_Time& now)
{
    std::string out = Format_Unsigned(uint64_t(now.Year < 0 ? 0 : now.Year));
    if (out.size() < 4)
        out.insert(0, 4 - out.size(), '0');
    out += '-';
    Append_Two_Digits(out, now.Month);
    out += '-';
    Append_Two_Digits(out, now.Day);
    out += ' ';
    Append_Two_Digits(out, now.Hour);
    out += ':';
    Append_Two_Digits(out, now.Minute);
    out += ':';
    Append_Two_Digits(out, now.Second);
    return out;
}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
#include "codecs/Codec_Tables.h"

#include "codecs/Codec_Table_Text.h"
#include "util/Four_CC.h"
#include "util/Text.h"

namespace korvel {

// Splits table text into rows of fields and finds a codec's name by its numeric code. A name
// function turns the number into key text, and First_Name searches the table for it and returns
// the name as a copy. Rows are views, so the text given to the parser must outlive the table.
Codec_Table Parse_Codec_Table(std::string_view text)
{
    Codec_Table table;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t line_end = text.find('\n', pos);
        // A last row without a line feed runs to the end of the text.
        if (line_end == std::string_view::npos)
            line_end = text.size();
        const std::string_view line = text.substr(pos, line_end - pos);
        if (line.find(';') != std::string_view::npos) {
            std::vector<std::string_view> fields;
            size_t field_pos = 0;
            for (;;) {
                const size_t separator = line.find(';', field_pos);
                // What follows the last separator is a field even when empty: "a;b;" gives three.
                if (separator == std::string_view::npos) {
                    fields.push_back(line.substr(field_pos));
                    break;
                }
                fields.push_back(line.substr(field_pos, separator - field_pos));
                field_pos = separator + 1;
            }
            // The key views the text, not the vector, so moving the fields leaves it valid.
            const std::string_view key = fields.front();
            // multimap::insert places an equal key after those already present.
            table.insert({key, std::move(fields)});
        }
        pos = line_end + 1;
    }
    return table;
}

const Codec_Table& Video_Codec_Table()
{
    // Initialised once, even if several threads make the first call together.
    static const Codec_Table table = Parse_Codec_Table(Video_Codec_Table_Text());
    return table;
}

const Codec_Table& Audio_Codec_Table()
{
    static const Codec_Table table = Parse_Codec_Table(Audio_Codec_Table_Text());
    return table;
}

namespace {

// multimap::find may land on any of several equal keys; the first row is the one that names it.
std::string First_Name(const Codec_Table& table, const std::string& key)
{
    const auto row = table.lower_bound(key);
    // For an absent key, lower_bound gives the next greater one or the end, hence the comparison.
    if (row == table.end() || row->first != key || row->second.size() < 2)
        return std::string();
    return std::string(row->second[1]);
}

} // namespace

std::string Video_Codec_Name(uint32_t compression)
{
    return First_Name(Video_Codec_Table(), Id_Text(compression));
}

std::string Audio_Codec_Name(uint16_t format_tag)
{
    return First_Name(Audio_Codec_Table(), Format_Hex(format_tag, 0));
}

} // namespace korvel

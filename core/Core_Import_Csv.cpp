// SPDX-License-Identifier: Apache-2.0
// Core files in CSV, laid out like the core CSV report: a header row of
// field names, then one row per AVI file.
#include <string>
#include <vector>

#include "core/Core_Import.h"
#include "handler/Riff_Document.h"
#include "util/File.h"
#include "util/Text.h"

namespace korvel {

namespace {

// In the only CSV report that has these columns, the technical one, they
// say whether a file holds the document ("Yes" or "No"). Taken as values,
// they would replace a file's XMP, aXML or iXML document with that word;
// the documents have import options of their own.
constexpr const char* Csv_Columns_Left_Out[] = {"xmp", "axml", "ixml"};

bool Is_Left_Out(const std::string& column)
{
    for (const char* name : Csv_Columns_Left_Out)
        if (column == name) return true;
    return false;
}

// A spreadsheet set to another list separator writes the whole header as one
// cell.
std::string Separator_Hint(const std::vector<std::string>& header)
{
    if (header.size() != 1) return {};
    for (const char other : {';', '\t'})
        if (header[0].find(other) != std::string::npos)
            return std::string(": cells are separated by ") + (other == ';' ? "\";\"" : "tabs") + ", not by \",\"";
    return {};
}

// The CR of a CR LF row end stays at the end of the row's last cell, even
// after a quoted cell's closing quote; a value's own CR is always quoted and
// so comes before that closing quote.
void Without_Row_End(std::vector<std::string>& row, const std::string& separator)
{
    if (separator != "\n" || row.empty() || !Ends_With(row.back(), "\r")) return;
    row.back().pop_back();
    // A row "a,\r\n" has only the CR in its last cell, and an empty row
    // only that: a "," at the end of a row opens no further cell, and an
    // empty row has none.
    if (row.back().empty()) row.pop_back();
}

// The rows of a core file's text, read block by block: a row is taken once
// the text read holds all of it, that is once splitting it ends at a
// separator, or at the end of the whole text.
class Csv_Rows {
public:
    explicit Csv_Rows(Core_Text& text) : Text(text) {}
    // False at the end of the text.
    bool Next(std::vector<std::string>& row)
    {
        std::string& held = Text.Held();
        for (;;) {
            if (Pos >= held.size() && Ended) return false;
            size_t pos = Pos;
            bool ended = false;
            row = Csv_Next_Row(held, Text.Separator(), pos, &ended);
            if (ended || Ended) {
                Pos = pos;
                return true;
            }
            // What was split already goes; a row longer than what is read
            // at once is read in ever larger parts, so that it is split a
            // few times only.
            Text.Drop(Pos);
            Pos = 0;
            if (!Text.Read_More(held.size())) Ended = true;
        }
    }

private:
    Core_Text& Text;
    size_t Pos = 0;
    bool Ended = false;
};

} // namespace

void Import_Core_Csv(Imported_Files& files, Core_Text& text, uint32_t file, Import_Result& result)
{
    // The rows are split at the separator the first line break decides.
    while (!text.Separator_Known() && text.Read_More(text.Held().size())) {
    }
    if (!text.Separator_Known()) text.Read_Rest();
    if (text.Separator().empty()) {
        result.Valid = false;
        return;
    }
    const std::string& separator = text.Separator();
    // Rows are split and stored one at a time: a core file of many rows is
    // held neither whole as text nor whole as cells.
    Csv_Rows rows(text);
    std::vector<std::string> header;
    if (!rows.Next(header)) {
        result.Valid = false;
        return;
    }
    Without_Row_End(header, separator);
    result.Rejected = Separator_Hint(header);
    if (!result.Rejected.empty()) {
        result.Valid = false;
        return;
    }
    // Columns that name no field are left out, and said so: a misspelt
    // column would otherwise look like a file that needs no change. A file
    // without any column to take values from is none of the files this
    // reads.
    bool any_field = false;
    for (size_t column = 1; column < header.size(); ++column) {
        const std::string name = To_Lower(header[column]);
        if (Riff_Document::Is_Stored_Field(name)) {
            any_field = any_field || !Is_Left_Out(name);
        } else {
            result.Unknown_Columns += (result.Unknown_Columns.empty() ? "" : ", ") + header[column];
        }
    }
    if (!any_field) {
        result.Valid = false;
        result.Rejected = ": no column names a field";
        if (!result.Unknown_Columns.empty()) result.Rejected += "; unknown columns: " + result.Unknown_Columns;
        return;
    }
    for (std::string& cell : header) cell = To_Lower(cell);

    uint32_t row_number = 1;
    std::vector<std::string> row;
    while (rows.Next(row)) {
        ++row_number;
        Without_Row_End(row, separator);
        if (row.empty()) continue;
        // Core files written on the other family of systems name the files
        // with its separator; only the first one is turned into this
        // system's.
        const size_t foreign = row[0].find(Foreign_Path_Separator);
        if (foreign != std::string::npos) row[0][foreign] = Path_Separator;
        const Value_Origin origin{file, row_number, false};
        const std::vector<std::string> targets = files.Expand(row[0]);
        for (size_t column = 0; column < header.size(); ++column)
            if (!Is_Left_Out(header[column]))
                files.Store(targets, header[column], column < row.size() ? row[column] : std::string(), origin);
        ++result.Rows;
    }
    if (result.Rows == 0) {
        result.Valid = false;
        result.Rejected = ": no row below the header";
    }
}

} // namespace korvel

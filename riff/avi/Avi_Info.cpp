// SPDX-License-Identifier: Apache-2.0
// The LIST "INFO": one text chunk per field, read into the INFO value store
// and rebuilt from it after a change.
#include "riff/avi/Avi_Info.h"

#include <utility>

#include "riff/avi/Info_Codes.h"
#include "util/Four_CC.h"
#include "util/Text.h"

namespace korvel {

namespace {

// "IDIT" holds the 24 characters of a C asctime() date, which the file
// carries with asctime's line feed and a terminating NUL.
constexpr uint32_t Idit = Four_CC("IDIT");
constexpr size_t Idit_Text_Length = 24;

} // namespace

void Riff_AVI__INFO::Parse_Body()
{
    if (Shared->Values.Info) throw exception_invalid_file("2 INFO chunks");
    Shared->Values.Info = std::make_unique<Value_Store>();
}

void Riff_AVI__INFO::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index)
{
    child = Make_Sub<Riff_AVI__INFO_xxxx>(this, id);
    index = Index_End;
}

void Riff_AVI__INFO_xxxx::Parse_Body()
{
    // Fillers inside the list only reserve room; they carry no field.
    if (Is_Filler(Chunk.Id)) return;

    // Only the INFO list creates these nodes, and its parse made the store.
    if (!Shared->Values.Info) Shared->Values.Info = std::make_unique<Value_Store>();
    auto& values = Shared->Values.Info->Values;
    const std::string code = Id_Text(Chunk.Id);
    if (values.count(code)) throw exception_invalid_file("2 " + code + " chunks");

    Load_Body();
    std::string value = Read_Text(Chunk.Size);
    if (Chunk.Id == Idit && value.size() == Idit_Text_Length + 1 && value.back() == '\n') value.pop_back();
    values[code] = std::move(value);

    // A code outside the vocabulary is kept as well, but listed among the
    // chunks this system does not process.
    if (!Is_Info_Code(code)) Shared->Unprocessed_Ids.insert(Chunk.Id);
}

void Riff_AVI__INFO_xxxx::Rebuild_Body(const Field_Values& values)
{
    const std::string value = Value_Of(values.Info, To_Upper(Id_Text(Chunk.Id)));
    if (value.empty()) {
        Chunk.Remove_Pending = true;
        return;
    }
    if (value.size() >= Chunk_Size_Limit) return;

    const bool idit_date = Chunk.Id == Idit && value.size() == Idit_Text_Length;
    Chunk.Size = value.size() + (idit_date ? 2 : 0);
    New_Buffer();
    Write_Text(value.size(), value);
    if (idit_date) Write_Text(2, "\n");
    Chunk.Changed = true;
    Chunk.Size_Changed = true;
}

} // namespace korvel

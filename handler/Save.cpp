// SPDX-License-Identifier: Apache-2.0
// Saving a file: the changed fields are marked in the chunk tree, the save
// (save/Save.h) writes the tree, and the written file is read back so that
// the handler reflects the file as it now is and a damaged result is
// noticed at once.
#include <cstddef>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "save/Save.h"
#include "util/Four_CC.h"

namespace korvel {

namespace {

void Mark_Changes(const Riff_Document& d, Riff& root)
{
    for (const Riff_Document::Field_Key* key : d.Fields_To_Save())
        root.Modify_Sub(d.Values, Four_CC("AVI "), key->Chunk_Id, key->Sub_Id);
}

// An "MD5 " chunk read before the header list gave no digests, the streams
// being unknown there, and would give none when read back: changed digests
// go into a chunk behind the header list instead (where a later "MD5 "
// chunk, read after the streams, may already stand).
void Drop_Md5_Before_Header(Riff& root)
{
    for (const auto& top : root.Children) {
        if (top->Chunk.Id != Four_CC("AVI ") || !top->Chunk.IsList) continue;
        auto& children = top->Children;
        for (size_t i = 0; i < children.size(); ++i) {
            const Riff_Chunk& c = children[i]->Chunk;
            if (c.Id == Four_CC("hdrl")) break;
            if (c.Id != Four_CC("MD5 ") || c.IsList) continue;
            top->Chunk.Size -= children[i]->Total_Size();
            top->Chunk.Size_Changed = true;
            top->Chunk.Changed = true;
            children.erase(children.begin() + std::ptrdiff_t(i));
            break;
        }
        return;
    }
}

} // namespace

void Riff_Document::Tell(const std::vector<Save_Message>& messages)
{
    for (const Save_Message& message : messages) {
        if (message.Is_Error)
            Error(message.Text);
        else
            Information(message.Text);
    }
}

bool Riff_Document::Save()
{
    if (!Chunks) {
        Say(Severity::Error, "(No file name): Internal error");
        return false;
    }
    // A file with nothing to save keeps its errors (a failed verification
    // among them) for the reports built after the run.
    if (!Is_Changed()) {
        if (Settings.Rollback) return Roll_Back();
        Say_Of_File(Severity::Information, "Nothing to do");
        return false;
    }
    Error_Lines.clear();

    Riff_Global& global = Chunks->Global();
    try {
        if (!IsFileValue("MD5Stored", Get("MD5Stored"))) Drop_Md5_Before_Header(*Chunks);
        Mark_Changes(*this, *Chunks);
    } catch (const std::exception& e) {
        Error(e.what());
        return false;
    }

    bool saved = false;
    {
        // Ends, its files closed, before the reading below replaces the tree.
        Save_Session session(*Chunks, Values, global.Identity, Read_Through_Journal, Save_Progress, Save_Leftovers);
        saved = session.Save();
        Read_Through_Journal = session.Read_Through_Journal;
        Tell(session.Messages);
    }
    if (!saved) return false;
    Say_Of_File(Severity::Information, "Is modified");

    // The digests were computed by the first read; the read-back only checks
    // the structure.
    const bool md5_generate = global.Settings.Md5_Generate;
    const bool frame_digests = global.Settings.Frame_Digests;
    Settings.Md5_Generate = false;
    Settings.Frame_Digests = false;
    const std::string file_name = global.File_Name;
    // A file that was read completely before the save and does not read back
    // completely was damaged by the save, whatever Open returns.
    if (Open(file_name) && IsParsed) {
        Settings.Md5_Generate = md5_generate;
        Settings.Frame_Digests = frame_digests;
        return true;
    }
    Error("WARNING, the resulting file can not be validated, file may be CORRUPTED");
    Chunks->Global().Settings.Md5_Generate = md5_generate;
    Chunks->Global().Settings.Frame_Digests = frame_digests;
    return false;
}

bool Riff_Document::Roll_Back()
{
    Riff_Global& global = Chunks->Global();
    bool acted = false, settled = false;
    {
        Save_Session session(*Chunks, Values, global.Identity, Read_Through_Journal);
        settled = session.Roll_Back(acted);
        Read_Through_Journal = session.Read_Through_Journal;
        Tell(session.Messages);
    }
    if (!settled) return false;
    if (!acted) {
        Say_Of_File(Severity::Information, "Nothing to do");
        return false;
    }
    // The reports show the file as it now is, read again.
    const bool md5_generate = global.Settings.Md5_Generate;
    Settings.Md5_Generate = false;
    const std::string file_name = global.File_Name;
    const bool read = Open(file_name) && IsParsed;
    Chunks->Global().Settings.Md5_Generate = md5_generate;
    Settings.Md5_Generate = md5_generate;
    if (!read) Error("WARNING, the resulting file can not be validated, file may be CORRUPTED");
    return read;
}

} // namespace korvel

// Opening the file a save writes to and putting a rewritten file in place.
#include "riff/Save_Target.h"

#include "riff/Riff_Exceptions.h"
#include "util/File.h"

namespace korvel {

const std::string Temporary_Suffix = ".tmp";
const char* const Text_Write_In_Place = "Can not write input file, file may be CORRUPTED";
const char* const Text_Write_Temporary = "Can not write temporary file";

namespace {

const char* const Text_Open_Read_Write = "Can not open input file in read/write mode";
const char* const Text_Create_Temporary = "Can not create temporary file";
const char* const Text_Rename = "Temporary file can't be renamed";

std::string Folder_Of(const std::string& path)
{
    const size_t slash = path.rfind(Path_Separator);
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

} // namespace

// A file that vanished or changed since it was read is not written: the
// read/write open would create a missing file, and a changed one no longer
// matches the tree.
void Open_In_Place(Riff_Global& g)
{
    if (!Is_Regular_File(g.File_Name) || !g.Output.Open(g.File_Name, File::Mode::Read_Write))
        throw exception_write(Text_Open_Read_Write);
    // Another run saving the same file holds the lock: neither may
    // interleave its writes with the other's.
    if (!g.Output.Try_Lock() || (g.File_Size != Unknown && g.Output.Size() != g.File_Size)) {
        g.Output.Close();
        throw exception_write(Text_Open_Read_Write);
    }
}

void Fail_In_Place(Riff_Global& g, bool untouched)
{
    // Nothing below the old end was written yet: cutting the file back
    // leaves it as it was.
    if (untouched && g.File_Size != Unknown && g.Output.Seek(g.File_Size)) g.Output.Set_End();
    g.Input.Close();
    g.Output.Close();
    throw exception_write(Text_Write_In_Place);
}

Temporary_Output::Temporary_Output(Riff_Global& g) : Global(g), Name(g.File_Name + Temporary_Suffix)
{
    Global.Output.Close();
    if (!Global.Output.Open(Name, File::Mode::Create_New)) throw exception_write(Text_Create_Temporary);
}

void Temporary_Output::Fail(const char* text)
{
    Global.Input.Close();
    Global.Output.Close();
    Delete_File(Name);
    throw exception_write(text);
}

void Temporary_Output::Abandon()
{
    Global.Input.Close();
    Global.Output.Close();
}

void Temporary_Output::Commit()
{
    // The new content must be on the disk before its name replaces the
    // original, and it keeps the original's permission bits.
    if (!Global.Output.Set_End() || !Global.Output.Sync()) Fail(Text_Write_Temporary);
    Global.Input.Close();
    Global.Output.Close();
    if (!Copy_Permissions(Global.File_Name, Name)) {
        Delete_File(Name);
        throw exception_write(Text_Write_Temporary);
    }
    // One atomic step: the name refers to the old file until it refers to
    // the new one. On failure the original stays as it was.
    if (!Rename_File(Name, Global.File_Name)) throw exception_write(Text_Rename);
    // The rename itself is only durable once the folder is flushed; the
    // save has happened either way.
    Sync_Folder(Folder_Of(Global.File_Name));
}

} // namespace korvel

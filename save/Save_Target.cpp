// SPDX-License-Identifier: Apache-2.0
// Opening the file a save writes to and putting a rewritten file in place.
#include "save/Save_Target.h"

#include <algorithm>
#include <cctype>

#include "riff/Riff_Exceptions.h"
#include "save/Save.h"
#include "util/File.h"
#include "util/Lock_Wait.h"
#include "util/Test_Pause.h"

namespace korvel {

const std::string Temporary_Suffix = ".tmp";
const char* const Text_Write_In_Place = "Can not write input file, file may be CORRUPTED";
const char* const Text_Write_Temporary = "Can not write temporary file";
const char* const Text_Changed = "Can not open input file in read/write mode, file changed since it was read";

namespace {

const char* const Text_Open_Read_Write = "Can not open input file in read/write mode";
const char* const Text_Not_Writable = "Can not open input file in read/write mode, no permission to write the file";
const char* const Text_Read_Only_System = "Can not open input file in read/write mode, read-only file system";
const char* const Text_Locked = "Can not open input file in read/write mode, another process is saving the file";
const char* const Text_Being_Read = "Can not open input file in read/write mode, another process is reading the file";
// Without the lock nothing keeps a second save (another korvel, on this or
// another machine) from writing the file at the same time.
const char* const Text_No_Locks = "Can not open input file in read/write mode, the file system does not support locks: "
                                  "another save of the file at the same time could not be kept away, so it is not saved";
const char* const Text_Write_In_Place_Unchanged = "Can not write input file, file is unchanged";
const char* const Text_Create_Temporary = "Can not create temporary file";
const char* const Text_Hard_Links = "Can not create temporary file, file has more than one hard link";
const char* const Text_Keep_Owner = "Can not write temporary file, owner or permissions of the file can not be kept";
const char* const Text_Keep_Attributes = "Can not write temporary file, extended attributes of the file can not be kept";
const char* const Text_Rename = "Temporary file can't be renamed";
const char* const Text_Changed_While_Copied = "Temporary file can't be renamed, file changed while it was copied";
const char* const Text_Renamed_Over =
    "Can not write input file, another file was put under its name while it was saved, the edit went into the file "
    "that was replaced";

// Names tried for the temporary file when one is taken (left by a process
// that had the same number before).
constexpr int Temporary_Attempts = 100;

const char* Open_Failure_Text(File::Failure failure)
{
    switch (failure) {
    case File::Failure::Denied:
        return Text_Not_Writable;
    case File::Failure::Read_Only_System:
        return Text_Read_Only_System;
    default:
        return Text_Open_Read_Write;
    }
}

// The part that makes a temporary file's name unique: the process number and
// an attempt number.
std::string Unique_Part(int attempt)
{
    return std::to_string(Process_Number()) + "-" + std::to_string(attempt);
}

bool Is_Unique_Part(const std::string& part)
{
    const size_t dash = part.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == part.size()) return false;
    for (size_t i = 0; i < part.size(); ++i)
        if (i != dash && !std::isdigit(static_cast<unsigned char>(part[i]))) return false;
    return true;
}

// Every read of another korvel holds the shared lock while it reads: the
// save waits a little for those under way to end, as a read waits for a
// save.
bool Lock_For_Saving(File& target)
{
    if (target.Try_Lock()) return true;
    Lock_Wait wait;
    while (target.Open_Failure() != File::Failure::No_Locks && wait.Step())
        if (target.Try_Lock()) return true;
    return false;
}

void Check_Target(Save_Session& g, const std::string& target)
{
    if (!g.Identity.Known || !g.Identity.Regular) throw exception_write(Text_Open_Read_Write);
    if (!g.Target.Open(target, File::Mode::Write_Existing))
        throw exception_write(Open_Failure_Text(g.Target.Open_Failure()));
    if (!Lock_For_Saving(g.Target)) {
        // A lock that a shared one goes with is held by readers only.
        const bool no_locks = g.Target.Open_Failure() == File::Failure::No_Locks;
        throw exception_write(no_locks                                ? Text_No_Locks
                              : g.Target.Try_Lock(File::Lock::Shared) ? Text_Being_Read
                                                                      : Text_Locked);
    }
    // The bytes copied into a rewrite come from Input: it must be the same
    // file as well. On an overlay file system the opening for writing
    // copied the file up, which moves the change time alone.
    const File_Identity read = g.Identity, held = g.Target.Identity();
    const auto as_read = [&](const File_Identity& now) {
        return now.Same_State(read) || (now.Same_But_Change_Time(read) && g.Target.On_Overlay());
    };
    if (!as_read(held) || (g.Input.Is_Open() && !as_read(g.Input.Identity()))) throw exception_write(Text_Changed);
    // What later checks compare with: the file as it is now that it is held.
    g.Identity = held;
}

} // namespace

std::string Name_Part(const std::string& path)
{
    const size_t slash = path.rfind(Path_Separator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == Path_Separator ? folder + name : folder + Path_Separator + name;
}

bool Is_Temporary_Name(const std::string& file, const std::string& name)
{
    if (name == file + Temporary_Suffix) return true;
    const std::string head = file + ".";
    if (name.size() <= head.size() + Temporary_Suffix.size()) return false;
    if (name.compare(0, head.size(), head) != 0) return false;
    if (name.compare(name.size() - Temporary_Suffix.size(), Temporary_Suffix.size(), Temporary_Suffix) != 0)
        return false;
    return Is_Unique_Part(name.substr(head.size(), name.size() - head.size() - Temporary_Suffix.size()));
}

void Hold_Target(Save_Session& g)
{
    if (g.Target.Is_Open()) return;
    // A symbolic link stays: the file it leads to is the one saved.
    const std::string target = Resolved_Path(g.File_Name);
    try {
        Check_Target(g, target);
    } catch (const exception_write&) {
        g.Target.Close();
        throw;
    }
    g.Target_Name = target;
}

void Release_Target(Save_Session& g)
{
    // Written in place within one tick of the clock, the file would keep the
    // modification time that another reader took before this save, and that
    // reader would not notice the change.
    if (g.Target.Is_Open() && g.Output.Name() == g.Target_Name && g.Output.Bytes_Written() != 0)
        g.Target.Mark_Modified_After(g.Identity);
    g.Target.Close();
}

std::vector<Folder_Entry> Old_Temporaries::Entries_In(const std::string& folder)
{
    const std::lock_guard<std::mutex> hold(Guard);
    const auto found = Listed.find(folder);
    if (found != Listed.end()) return found->second;
    return Listed[folder] = List_Folder(folder, "*" + Temporary_Suffix);
}

void Old_Temporaries::Forget(const std::string& folder, const std::string& name)
{
    const std::lock_guard<std::mutex> hold(Guard);
    std::vector<Folder_Entry>& entries = Listed[folder];
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Folder_Entry& entry) { return entry.Name == name; }),
                  entries.end());
}

bool Remove_Old_Temporaries(const Save_Session& g)
{
    const std::string folder = Folder_Of(g.Target_Name);
    const std::string file = Name_Part(g.Target_Name);
    const std::vector<Folder_Entry> entries =
        g.Leftovers ? g.Leftovers->Entries_In(folder) : List_Folder(folder, file + ".*" + Temporary_Suffix);
    // Only what a save makes is removed; anything else under such a name
    // (the older fixed name, which no save makes any more, a folder, a link,
    // a file of two names or of another user) is someone else's and stays:
    // the save then takes another name.
    for (const Folder_Entry& entry : entries) {
        if (entry.Name == file + Temporary_Suffix || !Is_Temporary_Name(file, entry.Name)) continue;
        const std::string path = Join(folder, entry.Name);
        if (entry.Is_Folder || !Is_Plain_File_Of(path, g.Target)) continue;
        if (!Delete_File(path)) return false;
        if (g.Leftovers) g.Leftovers->Forget(folder, entry.Name);
    }
    return true;
}

void Open_In_Place(Save_Session& g)
{
    Hold_Target(g);
    // The handle that holds the lock writes: no second opening by name can
    // reach another file.
    if (!g.Output.Open_Same(g.Target)) throw exception_write(Text_Open_Read_Write);
}

void Confirm_In_Place(Save_Session& g)
{
    if (Identity_Of(g.Target_Name).Same_File(g.Output.Identity())) return;
    g.Input.Close();
    g.Output.Close();
    throw exception_write(Text_Renamed_Over);
}

void Fail_In_Place(Save_Session& g, bool untouched)
{
    // Nothing below the old end was written yet: cutting the file back
    // leaves it as it was.
    const bool unchanged = untouched && g.File_Size != Unknown && g.Output.Seek(g.File_Size) && g.Output.Set_End();
    g.Input.Close();
    g.Output.Close();
    throw exception_write(unchanged ? Text_Write_In_Place_Unchanged : Text_Write_In_Place);
}

Temporary_Output::Temporary_Output(Save_Session& g) : Session(g)
{
    Hold_Target(Session);
    // A rewrite gives the name a new file: the file's other names would keep
    // the old content.
    if (Session.Target.Identity().Links > 1) throw exception_write(Text_Hard_Links);
    Session.Output.Close();
    // Next to the file the name leads to, so that the rename stays within
    // one folder and one file system.
    for (int attempt = 1; attempt <= Temporary_Attempts; ++attempt) {
        Name = Session.Target_Name + "." + Unique_Part(attempt) + Temporary_Suffix;
        // Registered before the file exists: an interrupt right after the
        // creation must find it.
        Cleanup = std::make_unique<Interrupt_Cleanup>(Name);
        if (Session.Output.Open(Name, File::Mode::Create_Private)) return;
        Cleanup.reset();
        if (Session.Output.Open_Failure() != File::Failure::Exists) break;
    }
    throw exception_write(Text_Create_Temporary);
}

void Temporary_Output::Fail(const char* text)
{
    Session.Input.Close();
    Session.Output.Close();
    File::Failure why = File::Failure::Other;
    const bool removed = Delete_File(Name, &why);
    Cleanup.reset();
    if (removed) throw exception_write(text);
    // A folder that takes new names but lets none go (append-only): the
    // user must know which file is left, and that it is no use.
    throw exception_write(std::string(text) + ", temporary file " + Name + " is left, it can not be deleted ("
                          + Failure_Text(why) + ")");
}

void Temporary_Output::Abandon()
{
    Session.Input.Close();
    Session.Output.Close();
    Cleanup.reset();
}

bool Temporary_Output::Original_Unchanged() const { return Session.Target.Identity().Same_State(Session.Identity); }

void Temporary_Output::Fail_Changed() { Fail(Text_Changed_While_Copied); }

void Temporary_Output::Commit()
{
    // The new file takes over what makes the old one the user's: owner,
    // permission bits, extended attributes (access control lists among
    // them). Owner first: giving a file away clears its set-id bits.
    if (!Session.Output.Copy_Owner_And_Mode(Session.Target)) Fail(Text_Keep_Owner);
    if (!Session.Output.Copy_Extended_Attributes(Session.Target)) Fail(Text_Keep_Attributes);
    // The new content must be on the disk before its name replaces the
    // original.
    if (!Session.Output.Set_End() || !Session.Output.Sync()) Fail(Text_Write_Temporary);
    Session.Input.Close();
    Session.Output.Close();
    Test_Pause(Pause_Before_Rename);
    // The lock keeps other saves away, not other programs: the name must
    // still lead to the file that was read.
    if (!Identity_Of(Session.Target_Name).Same_File(Session.Identity)) Fail(Text_Changed);
    // Nor may the file have been written meanwhile (appended to, copied
    // over, cut): the copy would throw those bytes away.
    if (!Original_Unchanged()) Fail_Changed();
    // One atomic step: the name refers to the old file until it refers to
    // the new one. On failure the original stays as it was.
    if (!Rename_File(Name, Session.Target_Name)) Fail(Text_Rename);
    Cleanup.reset();
    // The rename itself is only durable once the folder is flushed; the
    // save has happened either way.
    Sync_Folder(Folder_Of(Session.Target_Name));
}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the save tests: crafted AVI files with the metadata
// chunks in chosen places, telling an in-place save from one through the
// temporary file, and small tmpfs mounts for the failure cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "handler/Riff_Document.h"
#include "save/Save_Target.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {

inline Bytes Text(size_t n, char c) { return Bytes(n, c); }

// hdrl with one video stream (and `in_hdrl` behind it), `before_movi`, a
// movi list with two 10-byte frames, a legacy index with offsets relative
// to "movi", then `after_idx1`: all inside one RIFF "AVI " list.
inline Bytes Avi_With(const std::vector<Bytes>& before_movi, const std::vector<Bytes>& after_idx1 = {},
                      size_t frame_size = 10, const std::vector<Bytes>& in_hdrl = {})
{
    std::vector<Bytes> header = {Chunk("avih", Avih(40000, 2)), Video_Strl()};
    header.insert(header.end(), in_hdrl.begin(), in_hdrl.end());
    std::vector<Bytes> children = {List("hdrl", header)};
    children.insert(children.end(), before_movi.begin(), before_movi.end());
    children.push_back(List("movi", {Chunk("00dc", Text(frame_size, 'a')), Chunk("00dc", Text(frame_size, 'b'))}));
    const uint32_t second = uint32_t(4 + 8 + frame_size + frame_size % 2);
    children.push_back(Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, uint32_t(frame_size))
                                         + Idx1_Entry("00dc", 0, second, uint32_t(frame_size))));
    children.insert(children.end(), after_idx1.begin(), after_idx1.end());
    return Riff("AVI ", children);
}

inline Bytes Junk(size_t body) { return Chunk("JUNK", Zeros(body)); }
inline Bytes Info(const std::vector<Bytes>& chunks) { return List("INFO", chunks); }

// A file kept open from before the save reads the new content only when the
// save rewrote the file itself; a save through the temporary file replaces
// the name and the open file keeps the old content. (A hard link would tell
// the same, but a rewrite refuses to part a file from its other names.)
struct Save_Mode_Probe {
    explicit Save_Mode_Probe(const std::string& path) : Before(path, std::ios::binary) {}
    // The metadata sit in front of the movie data: comparing the head of
    // the two files is enough, also for files of gigabytes.
    bool Was_In_Place(const std::string& path) const
    {
        Before.clear();
        Before.seekg(0);
        return Head(Before) == Head(path);
    }
    static Bytes Head(std::istream& in)
    {
        Bytes head(size_t(1) << 20, '\0');
        in.read(&head[0], std::streamsize(head.size()));
        head.resize(size_t(in.gcount()));
        return head;
    }
    static Bytes Head(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Head(in);
    }
    mutable std::ifstream Before;
};

// A tmpfs of `size` mounted on a fresh folder; skipped where mounting is
// not possible. Always unmounted again.
struct Tmpfs_Mount {
    Tmpfs_Mount(const std::string& folder, const std::string& size) : Path(folder)
    {
        std::filesystem::create_directories(Path);
        int status = -1;
        Run("mount -t tmpfs -o size=" + size + " tmpfs " + Shell_Quote(Path) + " 2>&1", &status);
        Mounted = status == 0;
    }
    ~Tmpfs_Mount()
    {
        if (Mounted) Run("umount " + Shell_Quote(Path) + " 2>&1");
    }
    bool Read_Only()
    {
        int status = -1;
        Run("mount -o remount,ro " + Shell_Quote(Path) + " 2>&1", &status);
        return status == 0;
    }
    std::string File(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
    bool Mounted = false;
};

// The temporary files of saves of `path` (of either form) in its folder.
inline std::vector<std::string> Temporaries_Of(const std::string& path)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const fs::path file(path);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (Is_Temporary_Name(file.filename().string(), entry.path().filename().string()))
            found.push_back(entry.path().string());
    return found;
}
inline bool Has_Temporary(const std::string& path) { return !Temporaries_Of(path).empty(); }

// Opens, applies the edits and saves; the document stays for inspection.
struct Edit {
    std::string Name;
    std::string Value;
};

inline bool Save_With(Riff_Document& document, const std::string& path, const std::vector<Edit>& edits)
{
    if (!document.Open(path) || !document.IsParsed) {
        ADD_FAILURE() << "cannot open " << path << ": " << document.Errors_Text();
        return false;
    }
    for (const Edit& edit : edits) {
        if (!document.Set(edit.Name, edit.Value)) {
            ADD_FAILURE() << "cannot set " << edit.Name << ": " << Lines_Of(document.Messages(), Severity::Error);
            return false;
        }
    }
    return document.Save();
}

// KORVEL_TEST_SAVE (util/Test_Settings.h) for the saves of one scope, in
// this process and the runs it starts.
struct Scoped_Save_Setting {
    explicit Scoped_Save_Setting(const char* words) { setenv("KORVEL_TEST_SAVE", words, 1); }
    ~Scoped_Save_Setting() { unsetenv("KORVEL_TEST_SAVE"); }
    Scoped_Save_Setting(const Scoped_Save_Setting&) = delete;
    Scoped_Save_Setting& operator=(const Scoped_Save_Setting&) = delete;
};

// Whether the file system of `folder` inserts blocks into a file.
inline bool Inserts_Blocks(const std::string& folder)
{
    const std::string probe = folder + "/probe";
    Write_All(probe, Bytes(3 * 4096, 'p'));
    File file;
    const bool inserted = file.Open(probe, File::Mode::Write_Existing) && file.Block_Size() == 4096
                          && file.Insert_Range(4096, 4096) == File::Range_Result::Done && file.Size() == 4 * 4096;
    file.Close();
    std::filesystem::remove(probe);
    return inserted;
}

inline std::string Copy_Into(const std::string& from, const std::string& folder, const std::string& name = "")
{
    const std::string to = folder + "/" + (name.empty() ? std::filesystem::path(from).filename().string() : name);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

} // namespace korvel::test

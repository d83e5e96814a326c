// Shared pieces of the save tests: crafted AVI files with the metadata
// chunks in chosen places, telling an in-place save from one through the
// temporary file, and small tmpfs mounts for the failure cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "handler/Riff_Document.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {

inline Bytes Text(size_t n, char c) { return Bytes(n, c); }

// hdrl with one video stream, `before_movi`, a movi list with two 10-byte
// frames, a legacy index with offsets relative to "movi", then
// `after_idx1`: all inside one RIFF "AVI " list.
inline Bytes Avi_With(const std::vector<Bytes>& before_movi, const std::vector<Bytes>& after_idx1 = {},
                      size_t frame_size = 10)
{
    std::vector<Bytes> children = {List("hdrl", {Chunk("avih", Avih(40000, 2)), Video_Strl()})};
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

// A hard link made before the save sees the new content only when the save
// rewrote the file itself; a save through the temporary file replaces the
// name and leaves the link with the old content.
struct Save_Mode_Probe {
    explicit Save_Mode_Probe(const std::string& path) : Link(path + ".link")
    {
        std::filesystem::create_hard_link(path, Link);
    }
    ~Save_Mode_Probe()
    {
        std::error_code ec;
        std::filesystem::remove(Link, ec);
    }
    // The metadata sit in front of the movie data: comparing the head of
    // the two files is enough, also for files of gigabytes.
    bool Was_In_Place(const std::string& path) const { return Head(Link) == Head(path); }
    static Bytes Head(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        Bytes head(size_t(1) << 20, '\0');
        in.read(&head[0], std::streamsize(head.size()));
        head.resize(size_t(in.gcount()));
        return head;
    }
    std::string Link;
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

// Opens, applies the edits and saves; the document stays for inspection.
struct Edit {
    std::string Name;
    std::string Value;
};

inline bool Save_With(Riff_Document& document, const std::string& path, const std::vector<Edit>& edits)
{
    if (!document.Open(path) || !document.IsParsed) {
        ADD_FAILURE() << "cannot open " << path << ": " << document.Errors_Text;
        return false;
    }
    for (const Edit& edit : edits) {
        if (!document.Set(edit.Name, edit.Value)) {
            ADD_FAILURE() << "cannot set " << edit.Name << ": " << document.Errors_Stream.str();
            return false;
        }
    }
    return document.Save();
}

inline std::string Copy_Into(const std::string& from, const std::string& folder, const std::string& name = "")
{
    const std::string to = folder + "/" + (name.empty() ? std::filesystem::path(from).filename().string() : name);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

} // namespace korvel::test

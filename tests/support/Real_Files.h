// SPDX-License-Identifier: Apache-2.0
// Real AVI files made with ffmpeg at test time, cached in the build tree,
// and ffmpeg/ffprobe as independent oracles.
#pragma once

#include <string>
#include <vector>

namespace korvel::test {

enum class Real {
    Mjpeg_Pcm,  // MJPEG + 16-bit PCM
    Ffv1_Pcm24, // FFV1 + 24-bit PCM
    Bgr24,      // raw BGR24, no audio
    H264_Ac3,   // H.264 + AC-3
    Xvid_Mp3,   // MPEG-4 Part 2 tagged XVID + MP3
    Dv,         // DV video + PCM
    V210,       // v210, no audio
    Audio_Only, // PCM only
    Two_Audio,  // MJPEG + two PCM streams
    Metadata,   // MJPEG + PCM with title, artist, comment, copyright, date
    Ntsc_Tags,  // MJPEG at 29.97 fps + PCM with language, track and encoded-by
    OpenDML,    // raw 640x480 for about 60 s: continues in AVIX lists (> 1 GiB)
};

struct Real_Info {
    Real Kind;
    const char* Name; // file name in the cache
    int Frames;       // video frames written (0 without video)
    bool Large;
};
const std::vector<Real_Info>& Real_Catalog();
// The small files (every kind but OpenDML).
std::vector<Real> Small_Reals();

// The build tree's folder for generated test data.
std::string Test_Data_Folder();
// The korvel executable of this build, or the command that the environment
// variable KORVEL_TEST_BINARY names.
std::string Korvel_Binary();
// The separator that executable joins folder and file names with: "\\" when
// KORVEL_TEST_TARGET is "windows".
char Korvel_Path_Separator();

bool Have_Ffmpeg();
// Path of the cached file, made on first use. Empty when it cannot be made
// (no ffmpeg, or no room for a large file); `why` then says why.
std::string Real_File(Real kind, std::string* why = nullptr);
// The large OpenDML file, when `folder` has room for `copies` copies of it
// beside 256 MiB to spare; empty otherwise (`why` then says why).
std::string Large_Real_File_With_Room(const std::string& folder, int copies, std::string* why);

// Put before a shell command, runs it as user nobody: run as root, every
// file is readable and writable.
extern const std::string As_Nobody;
// Empty when a child can run korvel as user nobody on the files of
// `folder`; otherwise why not: not root, no setpriv, or the program or the
// folder under one that others cannot enter (a checkout in /root).
std::string Why_Not_As_Nobody(const std::string& folder);
// Runs a shell command; returns its standard output. `status` gets the exit code.
std::string Run(const std::string& command, int* status = nullptr);
std::string Shell_Quote(const std::string& text);
// Empty when a command can be run on a pseudo-terminal of its own
// (`script -qec COMMAND /dev/null`, util-linux); otherwise why it cannot:
// no `script`, no /dev/pts (a container without one), or no terminal given.
std::string Why_No_Terminal();

// Per-stream MD5 of the packets, from `ffmpeg -f streamhash -hash md5`,
// in stream order ("0,v,MD5=..." lines reduced to the digests).
std::vector<std::string> Streamhash(const std::string& path);
// `ffprobe -show_entries ...` value of one stream entry or format tag.
std::string Probe_Stream(const std::string& path, int stream, const std::string& entry);
std::string Probe_Tag(const std::string& path, const std::string& tag);
// True when ffprobe reads the file without reporting an error.
bool Probe_Clean(const std::string& path, std::string* errors = nullptr);

} // namespace korvel::test

// SPDX-License-Identifier: Apache-2.0
#include "support/Real_Files.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

namespace korvel::test {

namespace fs = std::filesystem;

namespace {

// Makes real AVI files with ffmpeg for the tests, keeps them in a cache folder, and holds the
// helpers that run outside programs. Each recipe pairs a kind with a file name, its expected frame
// count and the ffmpeg arguments. Real_File returns the cached file or makes it. The shell
// commands here go through Run, and paths put into them through Shell_Quote. Functions that take
// `why` return an empty result when something is lacking and put the reason there; the Why_
// functions return the reason itself, empty when all is well.
struct Recipe {
    Real Kind;
    const char* Name;
    int Frames;
    bool Large;
    const char* Arguments; // between the inputs and the output name
};

// Two seconds at 25 frames per second unless stated.
const Recipe Recipes[] = {
    {Real::Mjpeg_Pcm, "mjpeg_pcm.avi", 50, false,
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
     "-map 0:v -map 1:a -c:v mjpeg -q:v 5 -c:a pcm_s16le -ac 2"},
    {Real::Ffv1_Pcm24, "ffv1_pcm24.avi", 50, false,
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
     "-map 0:v -map 1:a -c:v ffv1 -c:a pcm_s24le"},
    {Real::Bgr24, "bgr24.avi", 50, false,
     "-f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v rawvideo -pix_fmt bgr24"},
    {Real::H264_Ac3, "h264_ac3.avi", 50, false,
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
     "-map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -b:a 128k"},
    {Real::Xvid_Mp3, "xvid_mp3.avi", 50, false,
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 "
     "-map 0:v -map 1:a -c:v mpeg4 -vtag XVID -c:a libmp3lame -b:a 128k"},
    {Real::Dv, "dv.avi", 25, false,
     "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
     "-map 0:v -map 1:a -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2"},
    {Real::V210, "v210.avi", 50, false,
     "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v v210"},
    {Real::Audio_Only, "audio_only.avi", 0, false,
     "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:a pcm_s16le"},
    {Real::Two_Audio, "two_audio.avi", 50, false,
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
     "-f lavfi -i sine=frequency=880:sample_rate=44100 -t 2 "
     "-map 0:v -map 1:a -map 2:a -c:v mjpeg -c:a pcm_s16le"},
    {Real::Metadata, "metadata.avi", 50, false,
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
     "-map 0:v -map 1:a -c:v mjpeg -c:a pcm_s16le "
     "-metadata title=\"Night Train\" -metadata artist=\"Ada Lovelace\" "
     "-metadata comment=\"Reel 4, take 2\" -metadata copyright=\"(c) 2019 Archive\" "
     "-metadata date=\"2019-05-04\""},
    // The INFO fields beyond the common ones that ffmpeg writes: ILNG,
    // IPRT and ITCH.
    {Real::Ntsc_Tags, "ntsc_tags.avi", 60, false,
     "-f lavfi -i testsrc=size=320x240:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
     "-map 0:v -map 1:a -c:v mjpeg -c:a pcm_s16le "
     "-metadata language=fra -metadata track=3 -metadata encoded_by=\"Lab 2\""},
    {Real::OpenDML, "opendml.avi", 1500, true,
     "-f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 "
     "-map 0:v -map 1:a -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le"},
};

const Recipe& Find(Real kind)
{
    for (const Recipe& r : Recipes)
        if (r.Kind == kind) return r;
    // Reached only when a kind has no row in the table above.
    throw std::logic_error("unknown real file kind");
}

constexpr uint64_t Large_Room = uint64_t(4) << 30; // the file plus a working copy

} // namespace

const std::vector<Real_Info>& Real_Catalog()
{
    // Built from the recipes at the first call and kept, so the reference stays valid for later
    // callers.
    static const std::vector<Real_Info> catalog = [] {
        std::vector<Real_Info> c;
        for (const Recipe& r : Recipes) c.push_back({r.Kind, r.Name, r.Frames, r.Large});
        return c;
    }();
    return catalog;
}

// Leaves out the kinds marked large, which need gigabytes of free disk.
std::vector<Real> Small_Reals()
{
    std::vector<Real> kinds;
    for (const Recipe& r : Recipes)
        if (!r.Large) kinds.push_back(r.Kind);
    return kinds;
}

std::string Test_Data_Folder()
{
    // KORVEL_TEST_DATA lets several build trees share one cache of real files.
    const char* shared = std::getenv("KORVEL_TEST_DATA");
    // A variable that is set but empty counts as unset; the folder fixed at build time is then
    // used.
    return shared && *shared ? shared : KORVEL_TEST_DATA;
}
std::string Korvel_Binary()
{
    // KORVEL_TEST_BINARY runs the command-line tests against another build,
    // such as korvel.exe under wine.
    const char* other = std::getenv("KORVEL_TEST_BINARY");
    return other && *other ? other : KORVEL_BINARY;
}

char Korvel_Path_Separator()
{
    const char* target = std::getenv("KORVEL_TEST_TARGET");
    return target && std::string(target) == "windows" ? '\\' : '/';
}

// Ends in a space, so that a command can be appended directly.
const std::string As_Nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";

// The checks build on each other: first whether the user can be changed at all, then whether that
// user can start the program, then whether it can enter `folder`. Each message can thus name one
// cause.
std::string Why_Not_As_Nobody(const std::string& folder)
{
    int status = -1;
    Run(As_Nobody + "true 2>/dev/null", &status);
    if (status != 0) return "cannot run a child as user nobody (needs root and setpriv)";
    Run(As_Nobody + Shell_Quote(Korvel_Binary()) + " --version >/dev/null 2>&1", &status);
    if (status != 0) return "user nobody cannot run " + Korvel_Binary() + ": a folder above it is closed to others";
    Run(As_Nobody + "test -x " + Shell_Quote(folder), &status);
    if (status != 0) return "user nobody cannot enter " + folder + ": a folder above it is closed to others";
    return "";
}

std::string Shell_Quote(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        // A quote cannot be escaped within single quotes, so the text is closed, an escaped quote
        // added and the text opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Returns what the command writes to standard output, as raw bytes; error output is caught only
// when the command redirects it.
std::string Run(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    std::array<char, 65536> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int rc = pclose(pipe);
    // The low seven bits hold the signal that ended the shell, the next byte its exit code: 768
    // gives 3. An end by signal or a failed pclose gives -1.
    if (status) *status = (rc >= 0 && (rc & 0x7F) == 0) ? (rc >> 8) & 0xFF : -1;
    return out;
}

std::string Large_Real_File_With_Room(const std::string& folder, int copies, std::string* why)
{
    const std::string large = Real_File(Real::OpenDML, why);
    if (large.empty()) return "";
    std::error_code ec;
    const uintmax_t size = fs::file_size(large, ec);
    const uintmax_t available = fs::space(folder, ec).available;
    // Leaves 256 MiB to spare beyond the copies: two copies of a 1400 MiB file need 3056 MiB free.
    // The error is tested first because a failed query reports the largest possible number as
    // available.
    if (ec || available < uintmax_t(copies) * size + (uintmax_t(256) << 20)) {
        if (why) *why = "not enough free disk space for " + std::to_string(copies) + " copies of " + large;
        return "";
    }
    return large;
}

std::string Why_No_Terminal()
{
    int status = -1;
    Run("command -v script >/dev/null 2>&1", &status);
    if (status != 0) return "needs script (util-linux) for a pseudo-terminal";
    if (!fs::is_directory("/dev/pts")) return "no /dev/pts here: no pseudo-terminal can be had";
    // Opens a terminal for real, since the folder can exist without a working devpts. With -e,
    // script passes on the exit code of its command.
    Run("script -qec true /dev/null >/dev/null 2>&1", &status);
    if (status != 0) return "script cannot open a pseudo-terminal here (no devpts mounted on /dev/pts?)";
    return "";
}

bool Have_Ffmpeg()
{
    // Asked once per process; both programs have to answer, as the probes below use ffprobe.
    static const bool have = [] {
        int status = 0;
        Run("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1", &status);
        return status == 0;
    }();
    return have;
}

std::string Real_File(Real kind, std::string* why)
{
    const Recipe& recipe = Find(kind);
    const fs::path folder = fs::path(Test_Data_Folder()) / "real";
    const fs::path path = folder / recipe.Name;
    std::error_code ec;
    // A cached file is taken as it is, even without ffmpeg installed. After a change to a recipe's
    // arguments the old file has to be deleted, or it goes on being used.
    if (fs::exists(path, ec)) return path.string();
    if (!Have_Ffmpeg()) {
        if (why) *why = "ffmpeg is not installed";
        return {};
    }
    fs::create_directories(folder, ec);
    if (recipe.Large) {
        const fs::space_info space = fs::space(folder, ec);
        if (ec || space.available < Large_Room) {
            if (why) *why = "not enough free disk space for a file over 1 GiB in " + folder.string();
            return {};
        }
    }
    // Made under a private name and renamed, so parallel tests never see half a file.
    const std::string partial = path.string() + ".part" + std::to_string(std::random_device{}()) + ".avi";
    // Error output joins standard output so that it can be handed on in `why`.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + std::string(recipe.Arguments)
                                + " " + Shell_Quote(partial) + " 2>&1";
    int status = 0;
    const std::string output = Run(command, &status);
    if (status != 0) {
        fs::remove(partial, ec);
        if (why) *why = "ffmpeg failed: " + output;
        return {};
    }
    fs::rename(partial, path, ec);
    if (ec) {
        fs::remove(partial, ec);
        // Another process may have put the finished file there meanwhile; that one serves as well,
        // so only a missing file is a failure.
        if (!fs::exists(path)) {
            if (why) *why = "cannot rename " + partial;
            return {};
        }
    }
    return path.string();
}

// One MD5 per stream, in the order ffmpeg prints them. The packets are copied, not decoded, so
// equal digests mean equal stored data. The list is empty when ffmpeg cannot read the file, so two
// unreadable files would compare equal.
std::vector<std::string> Streamhash(const std::string& path)
{
    const std::string out = Run("ffmpeg -nostdin -v error -i " + Shell_Quote(path)
                                + " -map 0 -c copy -f streamhash -hash md5 - 2>/dev/null");
    std::vector<std::string> digests;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find("MD5=");
        // An MD5 is 32 hex digits; the 4 skips the mark itself.
        if (eq != std::string::npos) digests.push_back(line.substr(eq + 4, 32));
    }
    return digests;
}

// `stream` counts over the streams of all types. The options leave the bare value without its key,
// and the result is empty when ffprobe prints nothing.
std::string Probe_Stream(const std::string& path, int stream, const std::string& entry)
{
    std::string out = Run("ffprobe -v error -select_streams " + std::to_string(stream) + " -show_entries stream="
                          + entry + " -of default=noprint_wrappers=1:nokey=1 " + Shell_Quote(path) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string Probe_Tag(const std::string& path, const std::string& tag)
{
    std::string out = Run("ffprobe -v error -show_entries format_tags=" + tag
                          + " -of default=noprint_wrappers=1:nokey=1 " + Shell_Quote(path) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool Probe_Clean(const std::string& path, std::string* errors)
{
    int status = 0;
    // The order of the redirections matters: error output goes to the pipe first, and only then is
    // standard output thrown away. The other way round both would be lost.
    const std::string out = Run("ffprobe -v error -show_format -show_streams " + Shell_Quote(path)
                                    + " 2>&1 >/dev/null",
                                &status);
    if (errors) *errors = out;
    // Messages count as failure too, since ffprobe can complain about a file and still exit with
    // 0.
    return status == 0 && out.empty();
}

} // namespace korvel::test

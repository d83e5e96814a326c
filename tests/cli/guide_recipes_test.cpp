// SPDX-License-Identifier: Apache-2.0
// The README's guide, run as a user would: its commands, taken from the
// README itself, give the outputs it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

std::string Text_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fenced blocks of the README, in order, without their fences.
std::vector<std::string> Readme_Blocks()
{
    std::istringstream readme(Text_Of(KORVEL_SOURCE_DIR "/README.md"));
    std::vector<std::string> blocks;
    std::string line, block;
    bool inside = false;
    while (std::getline(readme, line)) {
        if (line.rfind("```", 0) == 0) {
            if (inside) blocks.push_back(block);
            inside = !inside;
            block.clear();
        } else if (inside) {
            block += line + "\n";
        }
    }
    return blocks;
}

// The first block that holds `text`; empty when there is none.
std::string Block_With(const std::string& text)
{
    for (const std::string& block : Readme_Blocks())
        if (block.find(text) != std::string::npos) return block;
    return "";
}

// What the guide shows after "$ COMMAND": the lines up to the next prompt.
std::string Shown_After(const std::string& command)
{
    const std::string prompt = "$ " + command + "\n";
    const std::string block = Block_With(prompt);
    if (block.empty()) return "(no block with " + prompt + ")";
    const size_t begin = block.find(prompt) + prompt.size();
    size_t end = block.find("\n$ ", begin - 1);
    end = end == std::string::npos ? block.size() : end + 1;
    return block.substr(begin, end - begin);
}

// The guide shows each line without the \r of the technical CSV report's
// line ends, and leaves out the empty lines that end the output.
std::string As_Shown(std::string output)
{
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    while (output.size() >= 2 && output.compare(output.size() - 2, 2, "\n\n") == 0) output.pop_back();
    return output;
}

// Runs shell commands in `folder` as the guide does, with `korvel` on the
// PATH standing for this build's program; GNU parallel keeps its files in
// the test's folder rather than in the home folder.
struct Guide_Shell {
    explicit Guide_Shell(const Temp_Dir& dir) : bin(dir.File("bin")), parallel_home(dir.File("parallel-home"))
    {
        fs::create_directories(parallel_home);
        fs::create_directories(bin);
        fs::create_symlink(fs::absolute(Korvel_Binary()), bin + "/korvel");
    }
    std::string Run(const std::string& folder, const std::string& commands, int* status) const
    {
        return test::Run("cd " + Shell_Quote(folder) + " && PARALLEL_HOME=" + Shell_Quote(parallel_home) + " PATH=" + Shell_Quote(bin) + ":\"$PATH\" sh -e -c "
                             + Shell_Quote(commands) + " </dev/null 2>&1",
                         status);
    }
    std::string bin, parallel_home;
};

// The ffmpeg commands of the guide make the files whose reports it shows:
// their sizes, technical values and per-stream digests.
TEST(Guide_Recipes, Example_Tapes_Give_The_Reports_Shown)
{
    if (!Have_Ffmpeg()) GTEST_SKIP() << "needs ffmpeg and ffprobe";
    const std::string make = Block_With("mkdir tapes\nffmpeg ");
    ASSERT_FALSE(make.empty()) << "the README shows no ffmpeg commands for tapes/";
    Temp_Dir dir;
    const Guide_Shell shell(dir);
    int status = -1;
    const std::string said = shell.Run(dir.Path, make, &status);
    ASSERT_EQ(status, 0) << said;
    // Another ffmpeg writes other JPEG data and its own version into ISFT.
    const std::string writer = Probe_Tag(dir.File("tapes/reel1.avi"), "software");
    if (writer != "Lavf59.27.100")
        GTEST_SKIP() << "the guide shows the files of ffmpeg 5.1 (Lavf59.27.100); this ffmpeg is " << writer;

    EXPECT_EQ(As_Shown(shell.Run(dir.Path, "korvel --out-tech tapes 2>/dev/null", &status)), Shown_After("korvel --out-tech tapes"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(As_Shown(shell.Run(dir.Path, "korvel --out-core tapes 2>/dev/null", &status)),
              Shown_After("korvel --out-core=core.csv tapes\n$ cat core.csv"));
    shell.Run(dir.Path, "korvel --md5-embed tapes 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(As_Shown(shell.Run(dir.Path, "korvel --out-tech tapes 2>/dev/null | cut -d, -f1,24-", &status)),
              Shown_After("korvel --out-tech tapes | cut -d, -f1,24-"));
}

// The split-and-merge recipe through GNU parallel: four parts, merged, are
// the reports of one run over the whole list.
TEST(Guide_Recipes, Parts_Run_Through_Parallel_Merge_Into_The_Reports_Of_One_Run)
{
    int status = -1;
    test::Run("command -v parallel >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "needs GNU parallel (Debian package parallel)";
    std::string recipe = Block_With("parallel --workdir");
    ASSERT_FALSE(recipe.empty()) << "the README shows no recipe with GNU parallel";
    Temp_Dir dir;
    const Guide_Shell shell(dir);
    // Names whose byte order differs from a case-blind or locale order, in
    // two levels of folders; nine files, so that the parts differ in size.
    const std::string archive = dir.File("archive");
    const char* names[] = {"B/reel 10.avi", "B/reel2.avi", "a/Z.avi", "a/b/c.avi", "a/é.avi",
                           "a/e.avi", "C.avi", "c.avi", "_.avi"};
    const std::vector<Real> kinds = Small_Reals();
    size_t next = 0;
    for (const char* name : names) {
        std::string why;
        const std::string source = Real_File(kinds[next++ % kinds.size()], &why);
        if (source.empty()) GTEST_SKIP() << why;
        const fs::path target = archive + "/" + name;
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target);
    }
    for (size_t at = recipe.find("/archive"); at != std::string::npos; at = recipe.find("/archive", at + archive.size()))
        recipe.replace(at, std::string("/archive").size(), archive);
    const std::string work = dir.File("work");
    fs::create_directories(work);
    const std::string said = shell.Run(work, recipe, &status);
    ASSERT_EQ(status, 0) << recipe << said;
    for (const char* part : {"00", "01", "02", "03"}) {
        SCOPED_TRACE(part);
        EXPECT_GT(fs::file_size(work + "/part." + part), 0u) << "four parts, each with files";
        EXPECT_TRUE(fs::exists(work + "/tech." + part + ".csv"));
    }

    const std::string one = shell.Run(work, "korvel --files-from=all.txt --out-tech=one-tech.csv --out-core=one-core.csv", &status);
    ASSERT_EQ(status, 0) << one;
    const std::string tech = Text_Of(work + "/tech.csv");
    EXPECT_EQ(tech, Text_Of(work + "/one-tech.csv"));
    EXPECT_EQ(Text_Of(work + "/core.csv"), Text_Of(work + "/one-core.csv"));
    // Every file once, after the one header.
    size_t rows = 0;
    for (size_t at = tech.find('\n'); at != std::string::npos; at = tech.find('\n', at + 1)) ++rows;
    EXPECT_EQ(rows, 1 + std::size(names)) << tech;
}

} // namespace
} // namespace korvel::test

// SPDX-License-Identifier: Apache-2.0
// A real file prepared for saves that need the rollback journal: an ffmpeg
// file with a comment longer than a page and a short title, so that a title
// two bytes longer lies behind the comment and no single sector holds the
// change.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hardening/save_races_support.h"
#include "save/Save_Journal.h"
#include "support/Real_Files.h"

namespace korvel::test {

const std::string Long_Comment = "--ICMT=" + std::string(5000, 'c');
const std::string Growing_Title = "--INAM=abcdef";

class Journaled_File : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        const std::string real = Real_File(Real::Mjpeg_Pcm, &why);
        if (real.empty()) GTEST_SKIP() << why;
        path = dir.File("clip.avi");
        journal = path + Journal_Suffix;
        std::filesystem::copy_file(real, path);
        int status = 0;
        test::Run(Korvel_Command(Long_Comment + " --INAM=abcd " + Shell_Quote(path)) + " >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0);
        streams = Streamhash(path);
        old_md5 = Md5sum(path);
    }
    // The edit (the growing title unless told), stopped at `point` and
    // killed there, its journal left.
    void Kill_At(const char* point, const std::string& edit = Growing_Title)
    {
        const Run_Result r = Run_Paused(point, edit + " " + Shell_Quote(path), "kill -KILL $pid", dir.Path);
        ASSERT_TRUE(r.Paused) << "the save did not reach " << point << ": " << r.Err;
        ASSERT_TRUE(std::filesystem::exists(journal));
    }
    Temp_Dir dir;
    std::string path, journal, old_md5;
    std::vector<std::string> streams;
};

} // namespace korvel::test

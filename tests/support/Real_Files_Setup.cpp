// SPDX-License-Identifier: Apache-2.0
// Run first by ctest (fixture "real_files"): makes every cached real file.
#include <gtest/gtest.h>

#include "support/Real_Files.h"

using namespace korvel::test;

TEST(Real_Files_Setup, Make_All)
{
    if (!Have_Ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const Real_Info& info : Real_Catalog()) {
        std::string why;
        const std::string path = Real_File(info.Kind, &why);
        if (info.Large && path.empty()) {
            std::cout << "skipped " << info.Name << ": " << why << "\n";
            continue;
        }
        EXPECT_FALSE(path.empty()) << info.Name << ": " << why;
    }
}

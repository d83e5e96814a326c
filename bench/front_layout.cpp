// SPDX-License-Identifier: Apache-2.0
// Writes a copy of an ffmpeg-made AVI file laid out as VLC writes its files,
// the movie data inside the first 4 KiB (tests/support/Front_Layout.h), the
// movie data REPEATS times over (default once):
//   front_layout SOURCE TARGET [REPEATS]
#include <iostream>
#include <string>

#include "support/Front_Layout.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: front_layout SOURCE TARGET [REPEATS]\n";
        return 2;
    }
    unsigned repeats = 1;
    if (argc == 4) {
        const std::string text = argv[3];
        if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
            std::cerr << "front_layout: REPEATS is a number from 1 to 99\n";
            return 2;
        }
        repeats = unsigned(std::stoul(text));
    }
    std::string why;
    if (korvel::test::Copy_With_Movie_Data_In_Front(argv[1], argv[2], &why, repeats)) return 0;
    std::cerr << "front_layout: " << why << "\n";
    return 1;
}

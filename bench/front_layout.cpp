// SPDX-License-Identifier: Apache-2.0
// Writes a copy of an ffmpeg-made AVI file laid out as VLC writes its files,
// the movie data inside the first 4 KiB (tests/support/Front_Layout.h):
//   front_layout SOURCE TARGET
#include <iostream>

#include "support/Front_Layout.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: front_layout SOURCE TARGET\n";
        return 2;
    }
    std::string why;
    if (korvel::test::Copy_With_Movie_Data_In_Front(argv[1], argv[2], &why)) return 0;
    std::cerr << "front_layout: " << why << "\n";
    return 1;
}

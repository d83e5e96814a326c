// SPDX-License-Identifier: Apache-2.0
// Reads one AVI file into a chunk tree the way the handler opens it, and
// prints the seconds the read took and the bytes it read from the file.
// bench/read_scaling runs it on two files of different lengths.
//
//   read_time [--md5] FILE
//
// With --md5 the stream data are hashed too (every data chunk is read).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "riff/Riff_Base.h"

int main(int argc, char** argv)
{
    bool md5 = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--md5") == 0) {
        md5 = true;
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: %s [--md5] FILE\n", argv[0]);
        return 2;
    }
    const std::string path = argv[arg];

    const auto start = std::chrono::steady_clock::now();
    korvel::Riff root;
    korvel::Riff_Global& global = root.Global();
    global.File_Name = path;
    if (!global.Input.Open(path, korvel::File::Mode::Read)) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return 1;
    }
    global.File_Size = global.Input.Size();
    global.Settings.Md5_Generate = md5;

    std::string error;
    try {
        root.Read_Whole_File(global.File_Size);
    } catch (const std::exception& e) {
        error = e.what();
    }
    global.Input.Close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::printf("%.6f %llu\n", seconds, static_cast<unsigned long long>(global.Input.Bytes_Read()));
    return 0;
}

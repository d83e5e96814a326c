// Hashes one file with the MD5 of util/ through the file object, in 1 MiB
// reads, and prints the digest and the seconds taken. bench/md5_vs_md5sum
// compares the figure with md5sum on the same file.

#include "util/File.h"
#include "util/Md5.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    korvel::File file;
    if (!file.Open(argv[1], korvel::File::Mode::Read)) {
        std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    const uint64_t size = file.Size();
    std::vector<unsigned char> buffer(size_t(1) << 20);
    const auto start = std::chrono::steady_clock::now();
    korvel::Md5 md5;
    uint64_t total = 0;
    while (const size_t got = file.Read(buffer.data(), buffer.size())) {
        md5.Update(buffer.data(), got);
        total += got;
    }
    const std::string digest = korvel::Md5::Hex(md5.Final());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (total != size) {
        std::fprintf(stderr, "%s: read %llu of %llu bytes\n", argv[1], (unsigned long long)total,
                     (unsigned long long)size);
        return 1;
    }
    std::printf("%s %.3f\n", digest.c_str(), seconds);
    return 0;
}

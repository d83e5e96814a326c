// Hashes one file through the file object, in 1 MiB reads, and prints the
// digest and the seconds taken:
//   md5_throughput FILE [ALGORITHM]
// ALGORITHM is one of util/Digest.h's names (default md5). bench/run
// compares the figure with md5sum and sha256sum on the same file.

#include "util/Digest.h"
#include "util/File.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    korvel::Hash_Algorithm algorithm = korvel::Hash_Algorithm::Md5;
    if ((argc != 2 && argc != 3) || (argc == 3 && !korvel::Hash_Named(argv[2], algorithm))) {
        std::fprintf(stderr, "usage: %s FILE [%s]\n", argv[0], korvel::Hash_Name_List().c_str());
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
    korvel::Digest digest(algorithm);
    uint64_t total = 0;
    while (const size_t got = file.Read(buffer.data(), buffer.size())) {
        digest.Update(buffer.data(), got);
        total += got;
    }
    const std::string hex = korvel::Digest::Hex(digest.Final());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (total != size) {
        std::fprintf(stderr, "%s: read %llu of %llu bytes\n", argv[1], (unsigned long long)total,
                     (unsigned long long)size);
        return 1;
    }
    std::printf("%s %.3f\n", hex.c_str(), seconds);
    return 0;
}

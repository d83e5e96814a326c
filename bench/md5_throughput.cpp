// SPDX-License-Identifier: Apache-2.0
// Hashes one file through the file object, in 1 MiB reads, and prints the
// digest and the seconds taken:
//   md5_throughput FILE [ALGORITHM]
// ALGORITHM is one of util/Digest.h's names (default md5), or
// "libcrypto-md5": libcrypto's MD5, against which util/Digest's own MD5 is
// measured. bench/run compares the figures with md5sum on the same file.

#include "util/Digest.h"
#include "util/File.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    korvel::Hash_Algorithm algorithm = korvel::Hash_Algorithm::Md5;
    const bool libcrypto = argc == 3 && std::string(argv[2]) == "libcrypto-md5";
    if ((argc != 2 && argc != 3) || (argc == 3 && !libcrypto && !korvel::Hash_Named(argv[2], algorithm))) {
        std::fprintf(stderr, "usage: %s FILE [%s, libcrypto-md5]\n", argv[0], korvel::Hash_Name_List().c_str());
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
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    uint64_t total = 0;
    while (const size_t got = file.Read(buffer.data(), buffer.size())) {
        if (libcrypto)
            EVP_DigestUpdate(context, buffer.data(), got);
        else
            digest.Update(buffer.data(), got);
        total += got;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, out, &length);
    EVP_MD_CTX_free(context);
    const std::string hex = korvel::Digest::Hex(libcrypto ? std::string(reinterpret_cast<const char*>(out), length)
                                                          : digest.Final());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (total != size) {
        std::fprintf(stderr, "%s: read %llu of %llu bytes\n", argv[1], (unsigned long long)total,
                     (unsigned long long)size);
        return 1;
    }
    std::printf("%s %.3f\n", hex.c_str(), seconds);
    return 0;
}

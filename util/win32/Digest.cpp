// SPDX-License-Identifier: Apache-2.0
// The digests through CNG (bcrypt), Windows' own cryptographic library.
#include "util/Digest.h"

#include <new>

#include <windows.h>

#include <bcrypt.h>

namespace korvel {

namespace {

// Computes a digest piece by piece: the constructor opens a provider and Start creates a hash
// object on it, Update feeds that object, and Final returns the raw bytes and calls Start again,
// so one Digest serves several messages in turn. Context owns both handles. Failing to open or
// create either throws std::bad_alloc.
LPCWSTR Provider_Name(Hash_Algorithm algorithm)
{
    switch (algorithm) {
    case Hash_Algorithm::Md5: return BCRYPT_MD5_ALGORITHM;
    case Hash_Algorithm::Sha1: return BCRYPT_SHA1_ALGORITHM;
    case Hash_Algorithm::Sha256: return BCRYPT_SHA256_ALGORITHM;
    case Hash_Algorithm::Sha512: return BCRYPT_SHA512_ALGORITHM;
    }
    return BCRYPT_MD5_ALGORITHM;
}

// Warning and error codes have the top bit set, which makes them negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

} // namespace

struct Digest::Context {
    BCRYPT_ALG_HANDLE Provider = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context()
    {
        if (Hash) BCryptDestroyHash(Hash);
        if (Provider) BCryptCloseAlgorithmProvider(Provider, 0);
    }
};

Digest::Digest(Hash_Algorithm algorithm) : Kind(algorithm), State(std::make_unique<Context>())
{
    if (!Succeeded(BCryptOpenAlgorithmProvider(&State->Provider, Provider_Name(algorithm), nullptr, 0))) throw std::bad_alloc();
    Start();
}

void Digest::Start()
{
    // Reusable hash objects need Windows 8: a finished one is made anew.
    if (State->Hash) BCryptDestroyHash(State->Hash);
    // Cleared first, so that if the creation below throws, ~Context does not destroy the old hash
    // twice.
    State->Hash = nullptr;
    if (!Succeeded(BCryptCreateHash(State->Provider, &State->Hash, nullptr, 0, nullptr, 0, 0))) throw std::bad_alloc();
}

// Defined here because unique_ptr needs the complete Context to delete it.
Digest::~Digest() = default;

void Digest::Update(const void* data, size_t size)
{
    // CNG takes at most 4 GiB minus one byte per call.
    const auto* in = static_cast<const unsigned char*>(data);
    constexpr size_t Most = size_t(1) << 30;
    while (size != 0) {
        // 2.5 GiB goes as 1, 1 and 0.5 GiB; an empty input makes no call.
        const size_t piece = size < Most ? size : Most;
        BCryptHashData(State->Hash, const_cast<PUCHAR>(in), ULONG(piece), 0);
        in += piece;
        size -= piece;
    }
}

std::string Digest::Final()
{
    // BCryptFinishHash wants exactly the digest's length, 16 bytes for MD5.
    const size_t size = Names_Of(Kind).Size;
    std::string bytes(size, '\0');
    BCryptFinishHash(State->Hash, reinterpret_cast<PUCHAR>(&bytes[0]), ULONG(size), 0);
    Start();
    return bytes;
}

} // namespace korvel

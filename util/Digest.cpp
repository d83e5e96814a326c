// SPDX-License-Identifier: Apache-2.0
// The digests through libcrypto's EVP interface, which picks the fastest
// code the processor allows (SHA extensions, AVX2); MD5 through util/Md5,
// which is some 5 % faster here than libcrypto's (bench/md5_throughput).
#include "util/Digest.h"

#include <new>

#include <openssl/evp.h>

#include "util/Md5.h"

namespace korvel {

namespace {

const EVP_MD* Method_Of(Hash_Algorithm algorithm)
{
    switch (algorithm) {
    case Hash_Algorithm::Md5: return EVP_md5();
    case Hash_Algorithm::Sha1: return EVP_sha1();
    case Hash_Algorithm::Sha256: return EVP_sha256();
    case Hash_Algorithm::Sha512: return EVP_sha512();
    }
    return EVP_md5();
}

} // namespace

struct Digest::Context {
    // One of the two.
    EVP_MD_CTX* Handle = nullptr;
    std::unique_ptr<Md5> Own_Md5;
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { EVP_MD_CTX_free(Handle); }
};

Digest::Digest(Hash_Algorithm algorithm) : Kind(algorithm), State(std::make_unique<Context>())
{
    if (algorithm == Hash_Algorithm::Md5) {
        State->Own_Md5 = std::make_unique<Md5>();
        return;
    }
    State->Handle = EVP_MD_CTX_new();
    if (!State->Handle || EVP_DigestInit_ex(State->Handle, Method_Of(algorithm), nullptr) != 1) throw std::bad_alloc();
}

void Digest::Start()
{
    if (State->Own_Md5)
        *State->Own_Md5 = Md5();
    else
        // The method stays with the context: starting again fetches nothing.
        EVP_DigestInit_ex(State->Handle, nullptr, nullptr);
}

Digest::~Digest() = default;

void Digest::Update(const void* data, size_t size)
{
    if (size == 0) return;
    if (State->Own_Md5)
        State->Own_Md5->Update(data, size);
    else
        EVP_DigestUpdate(State->Handle, data, size);
}

std::string Digest::Final()
{
    std::string bytes;
    if (State->Own_Md5) {
        const Md5::Digest digest = State->Own_Md5->Final();
        bytes.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
    } else {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(State->Handle, out, &size);
        bytes.assign(reinterpret_cast<const char*>(out), size);
    }
    Start();
    return bytes;
}

} // namespace korvel

// The digests through libcrypto's EVP interface, which picks the fastest
// code the processor allows (SHA extensions, AVX2).
#include "util/Digest.h"

#include <new>

#include <openssl/evp.h>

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
    EVP_MD_CTX* Handle = nullptr;
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { EVP_MD_CTX_free(Handle); }
};

Digest::Digest(Hash_Algorithm algorithm) : Kind(algorithm), State(std::make_unique<Context>())
{
    State->Handle = EVP_MD_CTX_new();
    if (!State->Handle || EVP_DigestInit_ex(State->Handle, Method_Of(algorithm), nullptr) != 1) throw std::bad_alloc();
}

void Digest::Start()
{
    // The method stays with the context: starting again fetches nothing.
    EVP_DigestInit_ex(State->Handle, nullptr, nullptr);
}

Digest::~Digest() = default;

void Digest::Update(const void* data, size_t size)
{
    if (size != 0) EVP_DigestUpdate(State->Handle, data, size);
}

std::string Digest::Final()
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(State->Handle, bytes, &size);
    Start();
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// MD5 (RFC 1321). Whole 64-byte blocks are hashed straight from the caller's
// buffer; only a partial block is copied into `Pending`.

#include "util/Md5.h"

#include <cstring>

#include "util/Text.h"

namespace korvel {

namespace {

inline uint32_t Load_Le32(const uint8_t* p)
{
    // Byte assembly compiles to one load on little-endian machines and stays
    // correct on big-endian ones.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// `s` must be 1 to 31, since at 0 the right shift by 32 would be undefined. The steps below use 4
// to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The auxiliary functions F, H and I in the forms that need the fewest
// operations after x, the value the previous step has just produced. G is
// folded into its own step below.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// A step changes only its first argument and reads the other three. The calls rotate the order of
// the names (a, d, c, b) instead of moving values between variables, so after four steps each name
// is back in its place.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + uint32_t(t); \
    a = Rotl(a, s) + b;
// G(b, c, d) = (b & d) | (c & ~d): two terms without common bits, so they
// can be added, and the one without b is added before b is ready.
#define MD5_STEP_G(a, b, c, d, x, t, s)  \
    a += (x) + uint32_t(t) + ((~d) & c); \
    a += (d) & (b);                      \
    a = Rotl(a, s) + b;

// Runs the compression over `blocks` consecutive 64-byte blocks, each starting from the state the
// one before it left. `data` must have blocks * 64 readable bytes and needs no alignment, because
// the words are assembled byte by byte. With zero blocks the state is unchanged.
void Transform_Blocks(uint32_t state[4], const uint8_t* data, size_t blocks)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks != 0; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = Load_Le32(data + 4 * i);
        // The state before the block is kept because it is added back after the 64 steps; without
        // that addition the steps could be run backwards from the result.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // Four rounds of 16 steps, each using every word of the block once. For step i of a round,
        // counted from 0, the word is i in the first, (5i + 1) mod 16 in the second, (3i + 5) mod
        // 16 in the third and 7i mod 16 in the fourth. The order of the steps is part of the
        // algorithm, as each one needs the result of the one before.
        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

        MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5)
        MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9)
        MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14)
        MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20)
        MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5)
        MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9)
        MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14)
        MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20)
        MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5)
        MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9)
        MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14)
        MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20)
        MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5)
        MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9)
        MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14)
        MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20)

        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    // The caller's state is written only here, after the last block; until then the running values
    // live in the locals.
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_STEP
#undef MD5_I
#undef MD5_H
#undef MD5_STEP_G
#undef MD5_F

} // namespace

// The starting state MD5 prescribes. Stored low byte first, the words read 01 23 45 67, 89 ab cd
// ef and so on.
Md5::Md5() : State{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Transform(const uint8_t* block)
{
    Transform_Blocks(State, block, 1);
}

// Fills up a partial block left by an earlier call, hashes the whole blocks in place, then keeps
// the rest. Between calls Pending_Size is below 64 and equals Length modulo 64, so the digest does
// not depend on how the input was split.
void Md5::Update(const void* data, size_t size)
{
    // Returning here also keeps a null `data` with size 0 away from memcpy.
    if (size == 0)
        return;
    const auto* in = static_cast<const uint8_t*>(data);
    Length += size;
    if (Pending_Size != 0) {
        // Takes no more than the block lacks: with 60 bytes pending and 100 fed, 4 complete the
        // block, 64 are hashed directly and 32 become pending.
        const size_t take = size < 64 - Pending_Size ? size : 64 - Pending_Size;
        std::memcpy(Pending + Pending_Size, in, take);
        Pending_Size += take;
        in += take;
        size -= take;
        // The input ran out before the block was full, so it must not be hashed yet.
        if (Pending_Size < 64)
            return;
        Transform(Pending);
        Pending_Size = 0;
    }
    const size_t blocks = size / 64;
    if (blocks != 0) {
        Transform_Blocks(State, in, blocks);
        in += blocks * 64;
        size -= blocks * 64;
    }
    if (size != 0) {
        // Pending is empty at this point, either from the start or because it was just hashed, and
        // fewer than 64 bytes remain, so the copy goes to its beginning and fits.
        std::memcpy(Pending, in, size);
        Pending_Size = size;
    }
}

Md5::Digest Md5::Final()
{
    // Taken before the padding, because Update counts the padding bytes in Length as well. The
    // product wraps modulo 2^64, as MD5 defines the length.
    const uint64_t bits = Length * 8;
    // The 0x80 marker is followed by zeros. The padding takes 1 byte (55 pending) to 64 bytes (56
    // pending), so the array covers the longest case.
    uint8_t tail[72] = {0x80};
    // Pad to 56 bytes modulo 64, then the bit length, little-endian.
    const size_t pad = Pending_Size < 56 ? 56 - Pending_Size : 120 - Pending_Size;
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(bits >> (8 * i));
    // This leaves exactly 56 bytes pending, so the 8 length bytes complete the last block and
    // Update hashes it. State is final only after both calls.
    Update(tail, pad);
    Update(length, 8);

    Digest digest;
    // Each state word goes out low byte first on any machine: 0x67452301 would give 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[size_t(4 * i + j)] = uint8_t(State[i] >> (8 * j));
    return digest;
}

std::string Md5::Hex(const Digest& digest)
{
    // The digest in its written order, as two big-endian halves.
    uint64_t high = 0, low = 0;
    // Shifting left before each byte puts digest[0] at the top of `high` and digest[8] at the top
    // of `low`, so the digits come out in byte order.
    for (size_t i = 0; i < 8; ++i) {
        high = high << 8 | digest[i];
        low = low << 8 | digest[i + 8];
    }
    return Format_Hex(high, 16, true) + Format_Hex(low, 16, true);
}

} // namespace korvel

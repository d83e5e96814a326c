// SPDX-License-Identifier: Apache-2.0
// The bytes a full rewrite takes over from the input file unchanged (the
// movie data above all), copied the cheapest way the files allow: storage
// shared with the input where the file system clones and the stretch lies
// on the same block boundaries in both files, a copy inside the system
// elsewhere, and a copy through a buffer of this process where neither is
// possible. Whatever the way, the new file holds the same bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "util/File.h"

namespace korvel {

// What the save may use: decided once per save from the test settings and
// from what the file system of the new file can do.
struct Copy_Ways {
    bool Clone = false;       // the file system shares storage between files
    bool Kernel = true;       // copies inside the system
    uint64_t Block = Unknown; // the unit of a clone
};

// The way a byte of a copy took, for the tests and the benchmark.
struct Copy_Tally {
    uint64_t Cloned = 0, Kernel = 0, Buffered = 0;
};

class Body_Copier {
public:
    // The input is read from start to end, as a copy of a whole file is.
    Body_Copier(File& output, File& input, const Copy_Ways& ways) : Output(output), Input(input), Ways(ways)
    {
        Input.Expect_Sequential_Reads();
    }

    // `n` bytes of the input at `from` to the output at `to`. False when
    // the output cannot be written; throws exception_write when the input
    // ends or fails before `n` bytes: the body is not all there to copy.
    bool Copy(uint64_t from, uint64_t to, uint64_t n);
    // Every byte copied is also added to `meter` (a progress display).
    void Set_Meter(std::atomic<uint64_t>* meter) { Meter = meter; }
    const Copy_Tally& Tally() const { return Counts; }

private:
    bool Copy_Bytes(uint64_t from, uint64_t to, uint64_t n);
    bool Copy_Buffered(uint64_t from, uint64_t to, uint64_t n);
    bool Written(uint64_t to, uint64_t n);
    void Count(uint64_t& way, uint64_t n);

    File& Output;
    File& Input;
    Copy_Ways Ways;
    bool Write_Behind = true;
    bool Started = false; // the first range was asked for
    uint64_t Behind_At = 0, Behind_Size = 0;
    std::unique_ptr<uint8_t[]> Buffer;
    std::atomic<uint64_t>* Meter = nullptr;
    Copy_Tally Counts;
};

} // namespace korvel

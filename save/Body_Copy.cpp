// SPDX-License-Identifier: Apache-2.0
#include "save/Body_Copy.h"

#include <algorithm>

#include "riff/Riff_Exceptions.h"
#include "util/Test_Pause.h"

namespace korvel {

namespace {

// Pieces of a copy: large, so that few system calls move the data, small
// enough that the write-behind of one piece overlaps the copy of the next
// and the pages waiting for the device stay few.
constexpr uint64_t Kernel_Piece = 0x800000;
constexpr size_t Buffer_Size = 0x400000;

const char* const Text_Read_Input = "Can not read input file, output file may be CORRUPTED";

} // namespace

void Body_Copier::Count(uint64_t& way, uint64_t n)
{
    way += n;
    if (Meter) *Meter += n;
}

bool Body_Copier::Copy(uint64_t from, uint64_t to, uint64_t n)
{
    if (!Started) {
        Started = true;
        Test_Pause(Pause_Copying);
    }
    const uint64_t block = Ways.Block;
    if (Ways.Clone && block != Unknown && block > 1 && from % block == to % block) {
        // The edges that do not fill a block are copied; the blocks between
        // them are shared.
        const uint64_t head = std::min(n, (block - to % block) % block);
        if (!Copy_Bytes(from, to, head)) return false;
        from += head, to += head, n -= head;
        const uint64_t middle = n - n % block;
        if (middle) {
            switch (Output.Clone_Range(Input, from, to, middle)) {
            case File::Copy_Result::Done:
                Count(Counts.Cloned, middle);
                from += middle, to += middle, n -= middle;
                break;
            case File::Copy_Result::Not_Supported:
                Ways.Clone = false;
                break;
            default:
                return false;
            }
        }
    }
    return Copy_Bytes(from, to, n);
}

// The input's copied pages leave the cache behind the copy: the new file
// replaces the input, and a file freed with gigabytes cached holds up its
// last close while the system drops them; dropped piece by piece they cost
// the same, while the device writes the new file.
bool Body_Copier::Copy_Bytes(uint64_t from, uint64_t to, uint64_t n)
{
    while (n && Ways.Kernel) {
        const uint64_t piece = std::min(n, Kernel_Piece);
        uint64_t copied = 0;
        const File::Copy_Result result = Output.Copy_Range(Input, from, to, piece, copied);
        Count(Counts.Kernel, copied);
        if (copied && !Written(to, copied)) return false;
        Input.Forget_Cached(from, copied);
        from += copied, to += copied, n -= copied;
        switch (result) {
        case File::Copy_Result::Done:
            break;
        case File::Copy_Result::Not_Supported:
            Ways.Kernel = false;
            break;
        case File::Copy_Result::Input_Ended:
            throw exception_write(Text_Read_Input);
        default:
            return false;
        }
    }
    return Copy_Buffered(from, to, n);
}

bool Body_Copier::Copy_Buffered(uint64_t from, uint64_t to, uint64_t n)
{
    if (n == 0) return true;
    if (!Input.Seek(from)) throw exception_write(Text_Read_Input);
    if (!Buffer) Buffer = std::make_unique<uint8_t[]>(Buffer_Size);
    while (n) {
        const size_t piece = size_t(std::min<uint64_t>(n, Buffer_Size));
        // A read that delivers less than asked means the file ended or
        // failed there.
        if (Input.Read(Buffer.get(), piece) != piece) throw exception_write(Text_Read_Input);
        if (Output.Position() != to && !Output.Seek(to)) return false;
        if (Output.Write(Buffer.get(), piece) != piece) return false;
        Count(Counts.Buffered, piece);
        if (!Written(to, piece)) return false;
        Input.Forget_Cached(from, piece);
        from += piece, to += piece, n -= piece;
    }
    return true;
}

// The range just written goes to the device now, and the one before it is
// waited for: the final flush then finds almost nothing left to write.
bool Body_Copier::Written(uint64_t to, uint64_t n)
{
    if (!Write_Behind) return true;
    File::Copy_Result result = Output.Start_Write_Back(to, n);
    if (result == File::Copy_Result::Done && Behind_Size) result = Output.Wait_Write_Back(Behind_At, Behind_Size);
    if (result == File::Copy_Result::Not_Supported) Write_Behind = false;
    Behind_At = to, Behind_Size = n;
    return result != File::Copy_Result::Failed;
}

} // namespace korvel

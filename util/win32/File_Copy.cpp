// SPDX-License-Identifier: Apache-2.0
// Copies inside the system on Windows: none of them is used here (block
// cloning exists only on ReFS), so every call says Not_Supported and the
// callers copy through their own buffer.
#include "util/File.h"

namespace korvel {

uint64_t File::Block_Size() const { return Unknown; }

bool File::On_Overlay() const { return false; }

File::Copy_Result File::Clone_Range(const File&, uint64_t, uint64_t, uint64_t) { return Copy_Result::Not_Supported; }

File::Copy_Result File::Copy_Range(const File&, uint64_t, uint64_t, uint64_t, uint64_t& copied)
{
    copied = 0;
    return Copy_Result::Not_Supported;
}

File::Copy_Result File::Start_Write_Back(uint64_t, uint64_t) { return Copy_Result::Not_Supported; }

File::Copy_Result File::Wait_Write_Back(uint64_t, uint64_t) { return Copy_Result::Not_Supported; }

void File::Expect_Sequential_Reads() {}

void File::Expect_Reads(uint64_t, uint64_t) {}

void File::Forget_Cached(uint64_t, uint64_t) {}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// Why a call of the system failed, as the file object tells it: shared by
// the files of util/ that talk to the system, for one mapping of its codes.
#pragma once

#include "util/File.h"

namespace korvel {

#ifdef _WIN32
File::Failure Failure_Of(unsigned long error); // a GetLastError() code
#else
File::Failure Failure_Of(int error); // an errno value
#endif

} // namespace korvel

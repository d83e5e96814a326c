// SPDX-License-Identifier: Apache-2.0
#include "riff/Riff_Global.h"

namespace korvel {

Riff_Global::~Riff_Global()
{
    Input.Close();
}

} // namespace korvel

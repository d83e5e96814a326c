// SPDX-License-Identifier: Apache-2.0
// Whether the standard error output is a terminal that a person watches: a
// progress display goes there only then, never into a redirected stream.
#pragma once

namespace korvel {

bool Standard_Error_Is_Terminal();

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
#include "cli/Page_Start.h"

namespace korvel {

// Serves the page within this process: folders, settings and both streams go to Serve_Folders,
// whose result is returned.
int Start_Page(const std::vector<std::string>&, const std::vector<std::string>& folders,
               const Serve_Settings& settings, std::ostream& out, std::ostream& err)
{
    return Serve_Folders(folders, settings, out, err);
}

} // namespace korvel

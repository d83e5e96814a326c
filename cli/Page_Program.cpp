// SPDX-License-Identifier: Apache-2.0
#include "cli/Page_Start.h"

#include "util/Program_Replace.h"

namespace korvel {

namespace {

// Where the page program is, from the folder of this one: installed, in the
// private program folder that the install gives it; in a build tree, beside
// this one.
const char* const Page_Program_Places[] = {"/" KORVEL_PAGE_FROM_BIN, "/korvel-page"};

} // namespace

int Start_Page(const std::vector<std::string>& arguments, const std::vector<std::string>&, const Serve_Settings&,
               std::ostream&, std::ostream& err)
{
    const std::string folder = Program_Folder();
    File::Failure failure = File::Failure::Not_Found;
    for (const char* place : Page_Program_Places) {
        if (folder.empty()) break;
        // The same command line: the page program is korvel with the page
        // built in, and reads it as this one did.
        failure = Run_Instead(folder + place, arguments);
        if (failure != File::Failure::Not_Found) break;
    }
    err << "--serve: the page program (korvel-page) can not be started: "
        << (failure == File::Failure::Not_Found ? "it is not installed with this korvel" : Failure_Text(failure)) << "\n";
    return 1;
}

} // namespace korvel

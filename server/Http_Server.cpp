// SPDX-License-Identifier: Apache-2.0
// The HTTP layer of the local page. The only file that includes the HTTP
// library: its header includes the system's socket headers itself, which
// no other file outside util/ may, and it is kept out of every other file
// so that they build without it.
#include <httplib.h>

#include "core/Folder_Session.h"
#include "server/Page_Api.h"
#include "server/Serve.h"
#include "util/Random.h"
#include "util/Text.h"

namespace korvel {

namespace {

// Bytes of the token: guessing it is as hard as guessing a 128-bit key.
constexpr size_t Token_Bytes = 16;

// Judged on the text alone, with no name lookup. A true result silences the warning in
// Serve_Folders and adds the two usual loopback names to the accepted hosts.
bool Is_Loopback(const std::string& address)
{
    return Starts_With(address, "127.") || address == "::1" || address == "localhost";
}

// A port in decimal digits, 1 to 65535; 0 for anything else.
int Port_Number(const std::string& text)
{
    // The digit check refuses signs and spaces, which stoul would accept, and five digits at most
    // keep it from throwing. "70000" passes here and falls to the range check below.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned long port = std::stoul(text);
    return port <= 65535 ? int(port) : 0;
}

std::string Host_Text(const std::string& address, int port)
{
    // An IPv6 address needs brackets to set its colons apart from the port's: "::1" and 8080 give
    // "[::1]:8080". The result must equal a browser's Host header to the letter, since Page_Api
    // compares whole strings.
    const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return host + ":" + std::to_string(port);
}

Page_Request Page_Request_Of(const httplib::Request& request)
{
    Page_Request page;
    page.Method = request.method;
    page.Path = request.path;
    page.Params.insert(request.params.begin(), request.params.end());
    // A missing header gives an empty string. Page_Api::Handle relies on that: an empty Origin
    // counts as none sent, an empty Host matches no entry.
    page.Host = request.get_header_value("Host");
    page.Origin = request.get_header_value("Origin");
    page.Cookie = request.get_header_value("Cookie");
    return page;
}

void Answer(const Page_Api& api, const httplib::Request& request, httplib::Response& response)
{
    const Page_Response page = api.Handle(Page_Request_Of(request));
    response.status = page.Status;
    if (!page.Set_Cookie.empty()) response.set_header("Set-Cookie", page.Set_Cookie);
    if (!page.Location.empty()) response.set_header("Location", page.Location);
    if (!page.Download.empty())
        response.set_header("Content-Disposition", "attachment; filename=\"" + page.Download + "\"");
    // Nothing the page shows is to be kept or framed by another page.
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("X-Frame-Options", "DENY");
    // Inline scripts and styles do not run under this policy, nor does anything load from another
    // server, so the page has to keep its scripts and styles in assets of their own.
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    response.set_content(page.Body, page.Type);
}

} // namespace

int Serve_Folders(const std::vector<std::string>& folders, const Serve_Settings& settings, std::ostream& out,
                  std::ostream& err)
{
    std::vector<std::string> refused;
    Folder_Session session(folders, refused);
    for (const std::string& name : refused) err << name << ": is not a folder that can be served\n";
    if (!refused.empty() || folders.empty()) {
        if (folders.empty()) err << "--serve: name the folders to serve\n";
        return 1;
    }
    int port = 0;
    // Port 0 stands for "none chosen" from here on. A setting of "0" also parses to 0 and is
    // refused, not taken as a wish for a free port.
    if (!settings.Port.empty() && (port = Port_Number(settings.Port)) == 0) {
        err << "--serve-port=" << settings.Port << ": not a port number (1 to 65535)\n";
        return 1;
    }
    const std::string token = Random_Hex(Token_Bytes);
    // An empty token would equal the empty cookie value of a request that sends no cookie, so
    // serving must not start with one.
    if (token.empty()) {
        err << "--serve: the system gave no random bytes for the token\n";
        return 1;
    }
    httplib::Server server;
    server.set_payload_max_length(Page_Api::Body_Limit);
    if (port == 0) {
        // Binding comes before the hosts are built, as only now is the port known that the system
        // picked. Both ways of binding leave a failure as a port of 0 or less.
        port = server.bind_to_any_port(settings.Address);
    } else if (!server.bind_to_port(settings.Address, port)) {
        port = -1;
    }
    if (port <= 0) {
        err << "--serve: can not listen on " << settings.Address
            << (settings.Port.empty() ? std::string() : ":" + settings.Port) << "\n";
        return 1;
    }

    if (!Is_Loopback(settings.Address))
        err << "Warning: serving on " << settings.Address
            << ", which other machines may reach: whoever has the address and the token can read and change the files\n";
    std::vector<std::string> hosts = {Host_Text(settings.Address, port)};
    if (Is_Loopback(settings.Address)) {
        hosts.push_back(Host_Text("127.0.0.1", port));
        hosts.push_back(Host_Text("localhost", port));
    }
    const Page_Api api(session, token, hosts);
    // The server runs handlers on several threads, so Answer may run more than once at a time. The
    // captured reference holds because `api` lives until listen_after_bind has returned.
    const auto answer = [&api](const httplib::Request& request, httplib::Response& response) {
        Answer(api, request, response);
    };
    server.Get(".*", answer);
    server.Post(".*", answer);
    // Put and Delete are registered so that they too pass the Host and token checks and get
    // Page_Api's 405.
    server.Put(".*", answer);
    server.Delete(".*", answer);

    out << "Serving the page at http://" << hosts.front() << "/?token=" << token << " (interrupt to stop)\n";
    // The next call blocks while the server runs; without the flush the address could stay in the
    // buffer unseen.
    out.flush();
    server.listen_after_bind();
    return 0;
}

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
#include "server/Page_Api.h"

#include <cstring>

#include "core/Json_Writer.h"
#include "util/Text.h"

namespace korvel {

namespace {

const char Cookie_Name[] = "korvel_token";
const char Value_Prefix[] = "v.";

Page_Response Text_Response(int status, const std::string& text)
{
    Page_Response response;
    response.Status = status;
    response.Type = "text/plain; charset=utf-8";
    response.Body = text + "\n";
    return response;
}

// `body` must be complete JSON. Status and Type keep the defaults of Page_Response.
Page_Response Json_Response(std::string body)
{
    Page_Response response;
    response.Body = std::move(body);
    return response;
}

std::string Quoted(const std::string& text)
{
    bool latin1 = false;
    return Json_Quoted(text, latin1);
}

// The lines of a message text as a JSON array.
std::string Lines(const std::string& text)
{
    // A line break ends a line and does not start one: "a\n\nb\n" gives ["a","","b"], with the
    // empty line kept and none added after the last break. Empty text gives [].
    std::string json = "[";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Longer than the opening bracket means that an element was written, since even an empty
        // line adds its quotes.
        if (json.size() > 1) json += ",";
        json += Quoted(text.substr(start, end - start));
        start = end + 1;
    }
    return json + "]";
}

// Gives members without braces, so that callers can set them among others of their own. The report
// goes in unquoted and has to be a complete JSON value.
std::string View_Members(const Folder_Session::View& view)
{
    return "\"version\":" + Quoted(view.Version) + ",\"report\":" + view.Json;
}

std::string Outcome_Json(const Folder_Session::Outcome& outcome)
{
    return "{\"result\":" + Quoted(outcome.Result) + ",\"errors\":" + Lines(outcome.Errors)
           + ",\"information\":" + Lines(outcome.Information) + ",\"md5\":" + Quoted(outcome.Md5) + ","
           + View_Members(outcome.After) + "}";
}

// Null tells a missing parameter from an empty one. The pointer leads into the request and is
// valid only as long as that is.
const std::string* Param(const Page_Request& request, const char* name)
{
    const auto found = request.Params.find(name);
    return found == request.Params.end() ? nullptr : &found->second;
}

std::string Param_Or_Empty(const Page_Request& request, const char* name)
{
    const std::string* value = Param(request, name);
    return value ? *value : std::string();
}

// A small count in decimal digits; `fallback` for anything else.
uint64_t Count_Param(const Page_Request& request, const char* name)
{
    const std::string text = Param_Or_Empty(request, name);
    // Missing, empty, signed or longer text counts as 0. Twelve digits stay far below the 64-bit
    // limit, so stoull can not throw.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoull(text);
}

// The value of a cookie in a Cookie header ("a=1; b=2").
std::string Cookie_Value(const std::string& header, const std::string& name)
{
    size_t at = 0;
    // With "a=1; b=2" and the name "b", the first pair "a=1" does not match and `at` stops on the
    // semicolon at 3; the skipping moves it to 5, where "b=2" gives "2".
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        const std::string pair = header.substr(at, end - at);
        const size_t equal = pair.find('=');
        // The split is at the first equal sign, so a value may contain more of them. The whole
        // name must match, and a pair without an equal sign is passed over.
        if (equal != std::string::npos && pair.compare(0, equal, name) == 0 && equal == name.size())
            return pair.substr(equal + 1);
        at = end;
    }
    return {};
}

// Compared in full whatever the first difference, so that the time taken
// tells nothing about the token.
bool Same_Secret(const std::string& given, const std::string& secret)
{
    // Equal lengths let the loop below index both strings with the same `i`.
    if (given.size() != secret.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// The reports the page exports, as the batch core makes them.
struct Report {
    const char* Kind;
    const char* Type;
    const char* Download;
};
// Kind is what the request names and what goes on to Session.Export; the other two only shape the
// answer. A new row therefore needs an Export that knows its kind.
constexpr Report Reports[] = {
    {"csv", "text/csv; charset=utf-8", "korvel-core.csv"},
    {"xml", "application/xml", "korvel-core.xml"},
    {"tech", "text/csv; charset=utf-8", "korvel-tech.csv"},
    {"json", "application/json", "korvel.json"},
};

const Page_Asset* Asset(const std::string& path)
{
    // The path is only compared with the table's own and opens no file, so one with ".." in it
    // simply finds nothing.
    for (size_t i = 0; i < Page_Asset_Count; ++i)
        if (path == Page_Assets[i].Path) return &Page_Assets[i];
    return nullptr;
}

Page_Response Asset_Response(const Page_Asset& asset)
{
    Page_Response response;
    response.Type = asset.Type;
    // Copied by size, so that zero bytes inside an image do not cut it short.
    response.Body.assign(reinterpret_cast<const char*>(asset.Data), asset.Size);
    return response;
}

} // namespace

Page_Api::Page_Api(Folder_Session& session, std::string token, std::vector<std::string> hosts)
    : Session(session), Secret(std::move(token)), Hosts(std::move(hosts))
{
}

// Without the cookie the value is empty, which differs in length from the token, as Serve_Folders
// never starts with an empty one.
bool Page_Api::Has_Token(const Page_Request& request) const
{
    return Same_Secret(Cookie_Value(request.Cookie, Cookie_Name), Secret);
}

// The order is Host, Origin, token, then Route: nothing in Route runs, not even for an asset,
// before all three have passed.
Page_Response Page_Api::Handle(const Page_Request& request) const
{
    // A page of another site that reaches this server through a name of its
    // own (DNS rebinding) sends that name as the Host; one that posts here
    // from its own page sends its Origin.
    bool own_host = false;
    for (const std::string& host : Hosts) own_host = own_host || request.Host == host;
    if (!own_host) return Text_Response(403, "Refused: the Host is not this server's own");
    // Browsers send no Origin when an address is simply opened, so an empty one has to pass.
    // "null", which they send for pages without an origin of their own, is refused.
    if (!request.Origin.empty()) {
        bool own_origin = false;
        for (const std::string& host : Hosts) own_origin = own_origin || request.Origin == "http://" + host;
        if (!own_origin) return Text_Response(403, "Refused: the Origin is not this server's own");
    }

    if (request.Method == "GET" && (request.Path == "/" || request.Path == "/index.html")) {
        const std::string* token = Param(request, "token");
        // A wrong token is not refused here but falls through to the cookie check, so an old
        // address still opens the page in a browser that holds the right cookie.
        if (token && Same_Secret(*token, Secret)) {
            // The token leaves the address: it would stay in the history and
            // be sent on with every link.
            Page_Response response;
            // 303 makes the browser fetch "/" with GET, now with the cookie, so this branch is not
            // entered again.
            response.Status = 303;
            response.Location = "/";
            // HttpOnly keeps the token from scripts, and SameSite=Strict keeps it out of requests
            // that other sites start. With no lifetime given, the cookie ends with the browser
            // session.
            response.Set_Cookie = std::string(Cookie_Name) + "=" + Secret + "; Path=/; HttpOnly; SameSite=Strict";
            response.Type = "text/plain; charset=utf-8";
            return response;
        }
    }
    if (!Has_Token(request)) return Text_Response(401, "Refused: open the address with the token that korvel printed");
    return Route(request);
}

// Goes from the general to the particular: assets, requests that need no file, the check of all
// named files, requests on a list of files, and last those on exactly one. A new request belongs
// after the step whose result it uses.
Page_Response Page_Api::Route(const Page_Request& request) const
{
    const std::string& path = request.Path;
    const bool post = request.Method == "POST";
    if (!post && request.Method != "GET") return Text_Response(405, "Refused: only GET and POST are answered");

    if (!post) {
        if (const Page_Asset* asset = Asset(path == "/" ? "/index.html" : path)) return Asset_Response(*asset);
    }
    if (!post && path == "/api/files") {
        std::string json = "{\"folders\":[";
        // The names carry no numbers, so a folder is told by its position in this array; the order
        // of Roots() must be kept.
        for (size_t i = 0; i < Session.Roots().size(); ++i)
            json += (i ? "," : "") + Quoted(Session.Roots()[i].Name);
        json += "],\"files\":[";
        bool first = true;
        for (const Folder_Session::Listed& file : Session.List()) {
            json += std::string(first ? "" : ",") + "{\"folder\":" + Format_Unsigned(file.Root)
                    + ",\"name\":" + Quoted(file.Relative) + "}";
            first = false;
        }
        return Json_Response(json + "]}");
    }
    // Works from the request's counts alone and reads no file; a count left out is taken as 0.
    if (!post && path == "/api/md5-summary")
        return Text_Response(200, Folder_Session::Md5_Summary(Count_Param(request, "verified"),
                                                              Count_Param(request, "failed"),
                                                              Count_Param(request, "without")));

    // Every other request names files, each as "FOLDER/NAME": the number of
    // a folder served and a name inside it. One parameter for both, since
    // repeated parameters of the same value are taken once.
    std::vector<std::string> files;
    const auto named = request.Params.equal_range("file");
    for (auto file = named.first; file != named.second; ++file) {
        // Tested before adding, so exactly Files_Per_Request files still pass.
        if (files.size() == Files_Per_Request)
            return Text_Response(413, "Refused: more than " + Format_Unsigned(Files_Per_Request) + " files");
        const std::string& text = file->second;
        // Split at the first slash, since the name may hold more: "1/sub/a.avi" is folder 1 and
        // "sub/a.avi". Six digits at most keep stoul below from throwing.
        const size_t slash = text.find('/');
        const std::string root = text.substr(0, slash);
        if (slash == std::string::npos || root.empty() || root.size() > 6
            || root.find_first_not_of("0123456789") != std::string::npos)
            return Text_Response(400, "Refused: a file is named as FOLDER/NAME");
        std::string why;
        // `files` holds only what Reach returned, never the request's own text. One refused name
        // ends the request before anything is done with the others.
        std::string reached = Session.Reach(size_t(std::stoul(root)), text.substr(slash + 1), why);
        if (reached.empty()) return Text_Response(403, "Refused: " + why);
        files.push_back(std::move(reached));
    }

    if (path == "/api/export" && post) {
        const std::string kind = Param_Or_Empty(request, "kind");
        for (const Report& report : Reports) {
            if (kind != report.Kind) continue;
            Page_Response response;
            response.Type = report.Type;
            response.Download = report.Download;
            response.Body = Session.Export(files, kind);
            return response;
        }
        return Text_Response(400, "Refused: no such report");
    }
    if (path == "/api/import" && post) {
        bool failed = true;
        // Only a literal "0" turns the simulation off; a request that leaves the parameter out
        // gets a simulated import.
        const std::string log = Session.Import(Param_Or_Empty(request, "file_name"), Param_Or_Empty(request, "text"),
                                               Param_Or_Empty(request, "simulate") != "0", failed);
        return Json_Response("{\"failed\":" + std::string(failed ? "true" : "false") + ",\"log\":" + Lines(log) + "}");
    }

    if (path == "/api/read" && post) {
        std::string json = "{\"files\":[";
        for (size_t i = 0; i < files.size(); ++i) json += (i ? ",{" : "{") + View_Members(Session.Read(files[i])) + "}";
        return Json_Response(json + "]}");
    }

    // From here on exactly one file is needed. An unknown path that names none, or several,
    // therefore gets this 400 and not the 404 at the end.
    if (files.size() != 1) return Text_Response(400, "Refused: name one file");
    const std::string& file = files.front();
    if (!post && path == "/api/file") return Json_Response("{" + View_Members(Session.Read(file)) + "}");
    if (!post && path == "/api/trace") return Text_Response(200, Session.Trace(file));

    Folder_Session::Values values;
    // The prefix keeps field values apart from parameters such as "file" and "version":
    // "v.Title=x" becomes the key "Title" with the value "x".
    for (const auto& [key, value] : request.Params)
        if (Starts_With(key, Value_Prefix)) values.emplace_back(key.substr(std::strlen(Value_Prefix)), value);
    if (post && path == "/api/check") return Json_Response(Outcome_Json(Session.Check(file, values)));
    // Save and digest hand on the version the request names, empty when it names none; a check
    // takes the same values as a save but no version.
    if (post && path == "/api/save")
        return Json_Response(Outcome_Json(Session.Save(file, values, Param_Or_Empty(request, "version"))));
    if (post && path == "/api/digest") {
        const std::string mode = Param_Or_Empty(request, "mode");
        // Tested here so that Session.Digest is called with one of these three modes only.
        if (mode != "generate" && mode != "verify" && mode != "embed")
            return Text_Response(400, "Refused: no such digest step");
        return Json_Response(Outcome_Json(Session.Digest(file, mode, Param_Or_Empty(request, "version"))));
    }
    // A known path with the wrong method ends here too, such as a GET of /api/save that names one
    // file.
    return Text_Response(404, "Not found");
}

} // namespace korvel

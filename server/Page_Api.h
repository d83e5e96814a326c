// SPDX-License-Identifier: Apache-2.0
// The local page's server without its transport: every request is checked
// (its token, its Host and Origin, the files it names) and answered here, so
// that the checks can be tested without a socket. The HTTP layer only moves
// requests and answers.
#pragma once

#include <map>
#include <string>

#include "core/Folder_Session.h"

namespace korvel {

struct Page_Request {
    std::string Method;                             // "GET" or "POST"
    std::string Path;                               // without the query
    std::multimap<std::string, std::string> Params; // query and form fields
    std::string Host, Origin, Cookie;
};

struct Page_Response {
    int Status = 200;
    std::string Type = "application/json";
    std::string Body;
    std::string Set_Cookie;
    std::string Location; // of a redirect
    std::string Download; // file name of an attachment
};

// The built-in page's files (made at build time from server/page/).
struct Page_Asset {
    const char* Path;
    const char* Type;
    const unsigned char* Data;
    size_t Size;
};
extern const Page_Asset Page_Assets[];
extern const size_t Page_Asset_Count;

class Page_Api {
public:
    // Names of the files one request may name at most.
    static constexpr size_t Files_Per_Request = 20000;
    // Bytes of a request body at most (the HTTP layer refuses longer ones).
    static constexpr size_t Body_Limit = size_t(8) << 20;

    // `hosts`: the Host values this server answers to ("127.0.0.1:8080").
    Page_Api(Folder_Session& session, std::string token, std::vector<std::string> hosts);
    Page_Response Handle(const Page_Request& request) const;
    const std::string& Token() const { return Secret; }

private:
    Page_Response Route(const Page_Request& request) const;
    bool Has_Token(const Page_Request& request) const;
    Folder_Session& Session;
    std::string Secret;
    std::vector<std::string> Hosts;
};

} // namespace korvel

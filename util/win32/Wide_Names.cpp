// SPDX-License-Identifier: Apache-2.0
// UTF-8/UTF-16 conversion and long-path names for the Win32 calls.
#include "util/win32/Wide_Names.h"

#include <cstring>
#include <windows.h>

#include "util/File.h"

namespace korvel::win32 {

namespace {

// Below this length every Win32 file call takes a plain name, folders
// included (CreateDirectoryW leaves room for an 8.3 name in MAX_PATH).
constexpr size_t Plain_Name_Limit = MAX_PATH - 12;

std::wstring Wide_In(UINT code_page, DWORD flags, const std::string& text)
{
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(code_page, flags, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(code_page, flags, text.data(), int(text.size()), &wide[0], length);
    return wide;
}

} // namespace

std::wstring Wide(const std::string& text)
{
    std::wstring wide = Wide_In(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    if (wide.empty() && !text.empty()) wide = Wide_In(CP_ACP, 0, text);
    return wide;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &narrow[0], length, nullptr, nullptr);
    return narrow;
}

std::wstring Full_Name(const std::wstring& name)
{
    std::wstring full(name.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(name.c_str(), DWORD(full.size()), &full[0], nullptr);
        if (length == 0) return std::wstring();
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

std::wstring System_Name(const std::string& name)
{
    const std::wstring wide = Wide(name);
    if (name.compare(0, std::strlen(Long_Path_Prefix), Long_Path_Prefix) == 0 || wide.size() < Plain_Name_Limit)
        return wide;
    // "\\?\" names are not parsed by the system: the full path resolves
    // ".", ".." and "/" first.
    const std::wstring full = Full_Name(wide);
    if (full.empty()) return wide;
    if (full.compare(0, 4, L"\\\\.\\") == 0 || full.compare(0, 4, L"\\\\?\\") == 0) return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace korvel::win32

// SPDX-License-Identifier: Apache-2.0
// File identity on Windows.
#include "util/win32/Handle_Identity.h"

#include <aclapi.h>
#include <cstdint>
#include <memory>

namespace korvel::win32 {

namespace {

// FILETIME counts 100-nanosecond ticks.
constexpr int64_t Ticks_Per_Second = 10000000;
constexpr int64_t Nanoseconds_Per_Tick = 100;

// FILE_ID_INFO, which the headers offer only from Windows 8 on; asked for
// at run time, with the 64-bit index of older systems as fallback.
struct Id_Info {
    ULONGLONG Volume_Serial_Number;
    BYTE File_Id[16];
};
constexpr auto File_Id_Info_Class = FILE_INFO_BY_HANDLE_CLASS(18);

void Set_Time(int64_t ticks, int64_t& seconds, int64_t& nanoseconds)
{
    seconds = ticks / Ticks_Per_Second;
    nanoseconds = (ticks % Ticks_Per_Second) * Nanoseconds_Per_Tick;
}

uint64_t Bytes_At(const BYTE* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

struct Local_Free {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::vector<uint8_t> Well_Known_Sid(WELL_KNOWN_SID_TYPE type)
{
    std::vector<uint8_t> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = DWORD(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

using Sid_Bytes = std::vector<uint8_t>;

// This process's user, the administrators and the system: the owners a
// file this program made can have. Asked once: they stay for the process.
const std::vector<Sid_Bytes>& Trusted_Owners()
{
    static const std::vector<Sid_Bytes> owners = {Process_User_Sid(), Well_Known_Sid(WinBuiltinAdministratorsSid),
                                                  Well_Known_Sid(WinLocalSystemSid)};
    return owners;
}

// Who, beside the owner, may be allowed into a file without sharing it
// with anyone else: the trusted owners and "OWNER RIGHTS", which stands
// for the owner.
const std::vector<Sid_Bytes>& Owner_Part()
{
    static const std::vector<Sid_Bytes> part = [] {
        std::vector<Sid_Bytes> sids = Trusted_Owners();
        sids.push_back(Well_Known_Sid(WinCreatorOwnerRightsSid));
        return sids;
    }();
    return part;
}

// An entry of a kind that allows access; the plain kind names its
// principal where the others (callback, object, compound) are taken as
// allowing anyone.
bool Allows(BYTE type)
{
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE
           || type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE
           || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

// The mode bits beyond 0600 that the access list `list` of a file owned
// by `owner` comes to. Denying entries are not weighed: a list that only
// a denial keeps from others counts as open to them.
uint32_t Others_Bits(const ACL* list, PSID owner)
{
    if (!list) return 0066;
    GENERIC_MAPPING generic{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    constexpr DWORD changes = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;
    uint32_t bits = 0;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(list), i, &entry)) return 0066;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || !Allows(header->AceType)) continue;
        DWORD mask = ~DWORD(0);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            const PSID sid = &allowed->SidStart;
            bool ours = owner && EqualSid(sid, owner);
            for (const Sid_Bytes& known : Owner_Part())
                ours = ours || (!known.empty() && EqualSid(sid, const_cast<uint8_t*>(known.data())));
            if (ours) continue;
            mask = allowed->Mask;
            MapGenericMask(&mask, &generic);
        }
        if ((mask & FILE_READ_DATA) != 0) bits |= 0044;
        if ((mask & changes) != 0) bits |= 0022;
    }
    return bits;
}

} // namespace

uint64_t Sid_Number(PSID sid)
{
    if (!sid || !IsValidSid(sid)) return 0;
    // FNV-1a over the identifier's bytes.
    const auto* bytes = static_cast<const uint8_t*>(sid);
    uint64_t number = 0xCBF29CE484222325u;
    for (DWORD i = 0; i < GetLengthSid(sid); ++i) number = (number ^ bytes[i]) * 0x100000001B3u;
    return number;
}

std::vector<uint8_t> Process_User_Sid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::vector<uint8_t> user(256);
    DWORD needed = 0;
    bool got = GetTokenInformation(token, TokenUser, user.data(), DWORD(user.size()), &needed);
    if (!got && needed > user.size()) {
        user.resize(needed);
        got = GetTokenInformation(token, TokenUser, user.data(), DWORD(user.size()), &needed);
    }
    CloseHandle(token);
    if (!got) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    if (!IsValidSid(sid)) return {};
    const auto* bytes = static_cast<const uint8_t*>(sid);
    return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

bool Is_User_Or_Administrator(uint64_t owner)
{
    if (owner == 0) return false;
    for (const Sid_Bytes& sid : Trusted_Owners())
        if (!sid.empty() && Sid_Number(const_cast<uint8_t*>(sid.data())) == owner) return true;
    return false;
}

void Add_Owner_And_Access(HANDLE handle, File_Identity& identity)
{
    identity.Owner = 0;
    identity.Permissions = 0;
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &list, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return;
    const std::unique_ptr<void, Local_Free> descriptor_memory(descriptor);
    identity.Owner = Sid_Number(owner);
    identity.Permissions = 0600 | Others_Bits(list, owner);
}

File_Identity Identity_Of_Handle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)
        || !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return {};
    File_Identity id;
    id.Known = true;
    id.Regular = GetFileType(handle) == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    id.Device = info.dwVolumeSerialNumber;
    id.Node = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // ReFS numbers files with 128 bits, of which the 64-bit index is only a
    // part: the whole number is folded into the node where the system has it.
    Id_Info full;
    if (GetFileInformationByHandleEx(handle, File_Id_Info_Class, &full, sizeof full)) {
        id.Device = full.Volume_Serial_Number;
        const uint64_t low = Bytes_At(full.File_Id), high = Bytes_At(full.File_Id + 8);
        id.Node = high == 0 ? low : low ^ (high * 0x9E3779B97F4A7C15u);
    }
    id.Size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    Set_Time(basic.LastWriteTime.QuadPart, id.Modified_Seconds, id.Modified_Nanoseconds);
    Set_Time(basic.ChangeTime.QuadPart, id.Changed_Seconds, id.Changed_Nanoseconds);
    id.Links = info.nNumberOfLinks;
    // Asked only where wanted (Add_Owner_And_Access): a name's entry is
    // examined through a handle that may not read its security.
    id.Permissions = 0;
    id.Fifo_Or_Device = GetFileType(handle) != FILE_TYPE_DISK;
    return id;
}

std::string Node_Text(const File_Identity& identity)
{
    return std::to_string(identity.Device) + ":" + std::to_string(identity.Node);
}

} // namespace korvel::win32

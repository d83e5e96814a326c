// SPDX-License-Identifier: Apache-2.0
// File identity on Windows.
#include "util/win32/Handle_Identity.h"

#include <cstdint>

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

} // namespace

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
    id.Permissions = 0600;
    id.Fifo_Or_Device = GetFileType(handle) != FILE_TYPE_DISK;
    return id;
}

std::string Node_Text(const File_Identity& identity)
{
    return std::to_string(identity.Device) + ":" + std::to_string(identity.Node);
}

} // namespace korvel::win32

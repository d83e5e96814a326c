// SPDX-License-Identifier: Apache-2.0
// A record of every operation that changes a file, for the power-cut test:
// in a program built with the test switches (KORVEL_TEST_HOOKS), when
// KORVEL_TEST_IO_RECORD names a file, each write, flush, size change,
// insert, collapse, clone, copy, creation, rename and removal that
// succeeded is appended to it, in the order the program made them, with
// the bytes a write or copy put into the file. The test replays the record
// to build the states a power cut could leave. Elsewhere (and on Windows)
// nothing is recorded and no variable is read.
//
// One record: a line "KIND NODE A B C NAME_SIZE DATA_SIZE\n", then the name
// and the data. NODE is the file's node number (0 for operations on names).
//   open      NODE A=1 when created or emptied; NAME the name opened
//   write     NODE A=position; DATA the bytes now there (writes, kernel copies)
//   clone     NODE A=position B=size; DATA the bytes now there (shared storage)
//   size      NODE A=new size
//   sync      NODE (the file's data and size flushed)
//   insert    NODE A=offset B=size
//   collapse  NODE A=offset B=size
//   rename    NAME the old name; DATA the new name
//   unlink    NAME
//   syncdir   NAME the folder (its entries flushed)
#pragma once

#include <cstdint>
#include <string>

namespace korvel::io_record {

#if defined(KORVEL_TEST_HOOKS) && !defined(_WIN32)
// Whether operations are recorded (false without the test switches).
bool Recording();
// Each is a no-op unless recording. `handle` is the open file's descriptor.
void Opened(int handle, const std::string& name, bool emptied);
void Written(int handle, uint64_t at, const void* data, uint64_t n);
// The `n` bytes at `at` were placed by the system (a kernel copy or a
// clone) from those of `source` at `source_at`, which are read for the
// record (the file written may be open for writing only).
void Placed(int handle, uint64_t at, int source, uint64_t source_at, uint64_t n, bool cloned);
void Sized(int handle, uint64_t size);
void Synced(int handle);
void Inserted(int handle, uint64_t offset, uint64_t n);
void Collapsed(int handle, uint64_t offset, uint64_t n);
void Renamed(const std::string& from, const std::string& to);
void Unlinked(const std::string& name);
void Folder_Synced(const std::string& folder);

#else
// Nothing is recorded: the calls cost nothing.
inline bool Recording() { return false; }
inline void Opened(int, const std::string&, bool) {}
inline void Written(int, uint64_t, const void*, uint64_t) {}
inline void Placed(int, uint64_t, int, uint64_t, uint64_t, bool) {}
inline void Sized(int, uint64_t) {}
inline void Synced(int) {}
inline void Inserted(int, uint64_t, uint64_t) {}
inline void Collapsed(int, uint64_t, uint64_t) {}
inline void Renamed(const std::string&, const std::string&) {}
inline void Unlinked(const std::string&) {}
inline void Folder_Synced(const std::string&) {}
#endif

} // namespace korvel::io_record

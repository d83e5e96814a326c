// SPDX-License-Identifier: Apache-2.0
// A point where a test can stop the program, so that another process acts
// at exactly that moment (a second save, a file renamed over the one being
// saved, a signal). KORVEL_TEST_PAUSE names the point, or several separated
// by commas; at a named point the process stops itself (SIGSTOP) until the
// test continues it (SIGCONT). Without the variable nothing happens, nor in a
// program built without KORVEL_TEST_HOOKS (the release program).
#pragma once

namespace korvel {

// The points, in the order a save passes them.
constexpr const char* Pause_First_Read = "first-read";                   // opening: the first bytes read
constexpr const char* Pause_Read_Waits = "read-waits";                   // opening: a save holds the file, the read waits
constexpr const char* Pause_Before_Save = "before-save";                 // read, not yet locked
constexpr const char* Pause_Copying = "copying";                         // rewrite: the first data about to be copied
constexpr const char* Pause_Before_Rename = "before-rename";             // temporary file complete
constexpr const char* Pause_Journal_Written = "journal-written";         // journal flushed, file untouched
constexpr const char* Pause_Journal_Writes_Done = "journal-writes-done"; // file written, journal kept
constexpr const char* Pause_In_Place_Written = "in-place-written";       // saved in place without journal, flushed
constexpr const char* Pause_Journal_Checked = "journal-checked";         // a rollback's journal checked, nothing restored

void Test_Pause(const char* point);

} // namespace korvel

// SPDX-License-Identifier: Apache-2.0
// The record of file operations on Windows: nothing is recorded (the
// power-cut test replays records of the POSIX program), and Io_Record.h
// makes every call a no-op there.

// SPDX-License-Identifier: Apache-2.0
// Preloaded into a run of korvel (LD_PRELOAD), makes the process run out of
// handles at one moment: every opening (open or openat) of the file that
// KORVEL_TEST_HANDLES_PATH names, after the first, fails as when the
// process has no handle left (EMFILE). Other files open as usual, so the
// run can still say what happened.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

std::atomic<int> Openings{0};

bool Runs_Out(const char* path)
{
    const char* watched = std::getenv("KORVEL_TEST_HANDLES_PATH");
    return watched && path && std::strcmp(watched, path) == 0 && Openings.fetch_add(1) >= 1;
}

template <class Open>
int Forward(const char* name, const char* path, int flags, va_list arguments)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = mode_t(va_arg(arguments, int));
    if (Runs_Out(path)) {
        errno = EMFILE;
        return -1;
    }
    const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
    return real(path, flags, mode);
}

// A name relative to a folder handle: the watched name is given whole,
// relative to the working folder.
template <class Open>
int Forward_At(const char* name, int folder, const char* path, int flags, va_list arguments)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = mode_t(va_arg(arguments, int));
    if (folder == AT_FDCWD && Runs_Out(path)) {
        errno = EMFILE;
        return -1;
    }
    const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
    return real(folder, path, flags, mode);
}

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int handle = Forward<int (*)(const char*, int, ...)>("open", path, flags, arguments);
    va_end(arguments);
    return handle;
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int handle = Forward<int (*)(const char*, int, ...)>("open64", path, flags, arguments);
    va_end(arguments);
    return handle;
}

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int handle = Forward_At<int (*)(int, const char*, int, ...)>("openat", folder, path, flags, arguments);
    va_end(arguments);
    return handle;
}

extern "C" int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int handle = Forward_At<int (*)(int, const char*, int, ...)>("openat64", folder, path, flags, arguments);
    va_end(arguments);
    return handle;
}

// A second process for the tests: holds a file open as a virus scanner does (others may read and
// write it, not rename or delete it) for a number of milliseconds, then ends.
//   corv_file_holder.exe PATH MILLISECONDS
// It prints "held" on its standard output once the file is open; it ends with 1 if it could not
// open it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    const HANDLE h = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    ::CloseHandle(h);
    return 0;
}

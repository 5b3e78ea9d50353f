// Stands in for the system's browser and mail program in the window tests:
// appends the address it was given, as a UTF-8 line, to a file.
// usage: lorvane_test_record_url LOGFILE ADDRESS
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, nullptr, 0, nullptr, nullptr);
    std::string line(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, line.data(), size, nullptr, nullptr);
    line += '\n';
    FILE* out = _wfopen(argv[1], L"ab");
    if (out == nullptr) {
        return 1;
    }
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
    return 0;
}

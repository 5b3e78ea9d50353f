// Writes the arguments it received, as the Windows command-line rules split
// them, to argv.txt in its working folder: one UTF-16 argument a line.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::FILE* out = _wfopen(L"argv.txt", L"wb");
    if (args == nullptr || out == nullptr) {
        return 1;
    }
    for (int i = 1; i < count; ++i) {
        // Length-prefixed, so arguments with line breaks survive.
        const auto length = static_cast<unsigned>(wcslen(args[i]));
        std::fwrite(&length, sizeof(length), 1, out);
        std::fwrite(args[i], sizeof(wchar_t), length, out);
    }
    std::fclose(out);
    LocalFree(args);
    return 0;
}

// lorvane-cli.exe and lorvane.exe carry their identity: version information,
// the icon group and the application manifest; lorvane.exe is windowed.
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace lorvane {
namespace {

std::wstring program_path(const char* name) {
    return (std::filesystem::path(LORVANE_BIN_DIR) / name).wstring();
}

class Identity : public ::testing::TestWithParam<const char*> {
protected:
    std::wstring m_path = program_path(GetParam());
};

// Looks in the one string table 040904b0, US English in Unicode; strings stored under another
// language would count as missing. The marker it returns then makes the comparison fail with a
// readable text.
std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return L"<missing>";
    }
    // The length may count the terminator, so wcsnlen drops it: "0.1.0" can be reported as 6 and
    // gives 5 characters.
    return {value, wcsnlen(value, length)};
}

TEST_P(Identity, VersionInformation) {
    const std::wstring& cli_path = m_path;
    DWORD ignored = 0;
    // The size is 0 for a program without version information, which leaves the vector empty.
    std::vector<char> info(GetFileVersionInfoSizeW(cli_path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(cli_path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    EXPECT_EQ(version_string(info, L"CompanyName"), L"lorvane");
    EXPECT_EQ(version_string(info, L"FileDescription"), L"Lorvane");
    EXPECT_EQ(version_string(info, L"ProductName"), L"Lorvane");
    EXPECT_EQ(version_string(info, L"FileVersion"), L"0.1.0");
    EXPECT_EQ(version_string(info, L"ProductVersion"), L"0.1.0");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first, so this is major 0 and minor 1. With the low half 0, the
    // full number is 0.1.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
}

#pragma pack(push, 2)
// Laid over the bytes of the resource, where an entry takes 14 bytes. Without the packing the
// DWORD would pad it to 16, and each entry after the first would be read from the wrong place.
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_P(Identity, IconGroupAndManifest) {
    const std::wstring& cli_path = m_path;
    // Loaded as data, so none of the program's code runs and its imports are not resolved.
    const HMODULE module = LoadLibraryExW(cli_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* header = static_cast<const WORD*>(LockResource(LoadResource(module, group)));
    ASSERT_EQ(header[2], 6); // idCount
    // The entries follow three WORDs: a reserved one, the type and the count.
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(header + 3);
    std::vector<int> sizes;
    for (int i = 0; i < 6; ++i) {
        // The width is a single byte, so 256 does not fit and is stored as 0.
        sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
        EXPECT_EQ(entries[i].bit_count, 32);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

    const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    // A resource has no terminator, so the length must come from SizeofResource.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    FreeLibrary(module);
}

// Runs both tests above once for each program.
INSTANTIATE_TEST_SUITE_P(Programs, Identity, ::testing::Values("lorvane-cli.exe", "lorvane.exe"));

TEST(ProgramIdentity, OnlyTheDesktopProgramIsWindowed) {
    for (const auto& [name, subsystem] : {std::pair{"lorvane.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},
                                          std::pair{"lorvane-cli.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI}}) {
        const HMODULE module = LoadLibraryExW(program_path(name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << name;
        // A data-file mapping sets the low bit of the handle; the image starts below it.
        const auto* base =
            reinterpret_cast<const unsigned char*>(reinterpret_cast<std::uintptr_t>(module) & ~std::uintptr_t{3});
        // The DOS header comes first in the image, and its e_lfanew is the offset of the NT
        // headers.
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        // Subsystem lies at the same offset in 32-bit and 64-bit headers, so either kind of
        // program reads correctly.
        EXPECT_EQ(nt->OptionalHeader.Subsystem, subsystem) << name;
        FreeLibrary(module);
    }
}

} // namespace
} // namespace lorvane

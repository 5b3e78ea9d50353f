// The registry reads behind the operating-system text, against Wine's own
// values and against edge values this test writes under its own key.
#include "hardware/registry_windows.hpp"
#include "hardware/sources.hpp"

#include <gtest/gtest.h>

namespace lorvane::hardware {
namespace {

// The tests write values under this key of HKEY_CURRENT_USER and read them back through the
// registry functions. The fixture creates the key before each test and removes it afterwards, so
// no value carries over from one test to the next.
const std::wstring test_key = L"Software\\LorvaneTest";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, test_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        m_key = key;
    }
    void TearDown() override {
        RegCloseKey(m_key);
        RegDeleteTreeW(HKEY_CURRENT_USER, test_key.c_str());
    }
    void set(const wchar_t* name, DWORD type, const void* data, std::size_t size) {
        // The size counts bytes, terminating NUL included for text. A failed assertion here
        // returns from this helper only, and the calling test carries on.
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }
    HKEY m_key = nullptr;
};

TEST_F(RegistryTest, TextValuesGrowPastTheFirstBufferAndDropTrailingNuls) {
    const std::wstring long_text(3000, L'x'); // 6000 bytes: past the first 2048-byte buffer
    set(L"Long", REG_SZ, long_text.c_str(), (long_text.size() + 1) * sizeof(wchar_t));
    // The literal adds its own NUL, so 8 characters are stored: five digits and three NULs.
    const wchar_t with_nuls[] = L"19045\0\0";
    set(L"Nuls", REG_SZ, with_nuls, sizeof(with_nuls));
    const wchar_t unpaired[] = {L'a', wchar_t(0xD800), L'b', 0};
    set(L"Surrogate", REG_SZ, unpaired, sizeof(unpaired));

    EXPECT_EQ(read_registry_text(HKEY_CURRENT_USER, test_key, L"Long"), std::string(3000, 'x'));
    EXPECT_EQ(read_registry_text(HKEY_CURRENT_USER, test_key, L"Nuls"), "19045");
    // The lone surrogate comes back as U+FFFD, three bytes in UTF-8. The literal is split because
    // b is a hex digit and would otherwise extend the \xBD escape.
    EXPECT_EQ(read_registry_text(HKEY_CURRENT_USER, test_key, L"Surrogate"), "a\xEF\xBF\xBD"
                                                                             "b");
}

TEST_F(RegistryTest, AFailedReadIsToldApartFromAnEmptyValue) {
    const wchar_t empty[] = L"";
    set(L"Empty", REG_SZ, empty, sizeof(empty));
    // The stored value is a single NUL, which still counts as a successful read.
    EXPECT_EQ(read_registry_text(HKEY_CURRENT_USER, test_key, L"Empty"), "");
    EXPECT_EQ(read_registry_text(HKEY_CURRENT_USER, test_key, L"Missing"), std::nullopt);
    EXPECT_EQ(read_registry_text(HKEY_CURRENT_USER, L"Software\\LorvaneNoSuchKey", L"Any"), std::nullopt);
    EXPECT_FALSE(read_registry_value(HKEY_CURRENT_USER, test_key, L"Missing").has_value());
}

TEST_F(RegistryTest, NumbersAreReadAsLittleEndianBytesWhateverTheType) {
    const DWORD major = 10;
    set(L"Major", REG_DWORD, &major, sizeof(major));
    const wchar_t text[] = L"ab"; // the value's type is not checked: its first four bytes count
    set(L"Text", REG_SZ, text, sizeof(text));
    const std::uint16_t short_value = 7;
    set(L"Short", REG_BINARY, &short_value, sizeof(short_value));

    EXPECT_EQ(read_registry_u32(HKEY_CURRENT_USER, test_key, L"Major"), 10u);
    // The bytes are 61 00 62 00, and the lowest comes first.
    EXPECT_EQ(read_registry_u32(HKEY_CURRENT_USER, test_key, L"Text"), 0x00620061u);
    // Two bytes cannot fill a 32-bit number, so there is no result.
    EXPECT_EQ(read_registry_u32(HKEY_CURRENT_USER, test_key, L"Short"), std::nullopt);
    // The bytes 0A 00 00 00 are read as a line feed and a NUL, and the trailing NUL is dropped.
    EXPECT_EQ(read_registry_text(HKEY_CURRENT_USER, test_key, L"Major"), "\n");
}

TEST(OsDescription, ReadsTheRunningSystemsVersion) {
    // Wine set to Windows 10 reports build 18362 and major version 10.
    EXPECT_EQ(os_description(), "Windows 10 (18362) (x86_64)");
}

} // namespace
} // namespace lorvane::hardware

/*
 * Fetches raw bytes in read_registry_value and decodes them in the text and number readers. Those
 * turn every failure into nullopt, so only callers of the raw reader learn the error code. The
 * stored type is never requested, so a caller must know which kind of value it names.
 */
#include "hardware/registry_windows.hpp"

#include "common/win32/handles.hpp"
#include "hardware/windows_os.hpp"

#include <cstring>

namespace lorvane::hardware {
namespace {

constexpr DWORD first_buffer_size = 2048;

template <typename T>
std::optional<T> read_little_endian(HKEY root, const std::wstring& subkey, const std::wstring& name) {
    const auto bytes = read_registry_value(root, subkey, name);
    if (!bytes || bytes->size() < sizeof(T)) {
        return std::nullopt;
    }
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // Widened to T before the shift, since a byte promoted to int could not be shifted by 32
        // or more. Bytes 00 01 00 00 give 256.
        value |= static_cast<T>(std::to_integer<std::uint8_t>((*bytes)[i])) << (8 * i);
    }
    return value;
}

} // namespace

std::expected<std::vector<std::byte>, LONG> read_registry_value(HKEY root, const std::wstring& subkey,
                                                                const std::wstring& name) {
    win32::UniqueHkey key;
    if (const LONG opened = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, key.out()); opened != ERROR_SUCCESS) {
        return std::unexpected(opened);
    }
    std::vector<std::byte> buffer(first_buffer_size);
    while (true) {
        // The call overwrites the size, so each pass sets it again from the buffer.
        auto size = static_cast<DWORD>(buffer.size());
        const LONG read =
            RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size);
        // Retrying only when the buffer grows keeps the loop from repeating at the same size; a
        // value that grows between calls takes another pass.
        if (read == ERROR_MORE_DATA && size > buffer.size()) {
            buffer.resize(size); // the registry reported the size it needs
            continue;
        }
        if (read != ERROR_SUCCESS) {
            return std::unexpected(read);
        }
        // Cuts off the unused tail; an empty value yields an empty vector, not an error.
        buffer.resize(size);
        return buffer;
    }
}

std::optional<std::string> read_registry_text(HKEY root, const std::wstring& subkey, const std::wstring& name) {
    const auto bytes = read_registry_value(root, subkey, name);
    if (!bytes) {
        return std::nullopt;
    }
    // An odd last byte is dropped by the division.
    std::u16string units(bytes->size() / 2, u'\0');
    std::memcpy(units.data(), bytes->data(), units.size() * 2);
    return registry_text_to_utf8(units);
}

std::optional<std::uint32_t> read_registry_u32(HKEY root, const std::wstring& subkey, const std::wstring& name) {
    return read_little_endian<std::uint32_t>(root, subkey, name);
}

std::optional<std::uint64_t> read_registry_u64(HKEY root, const std::wstring& subkey, const std::wstring& name) {
    return read_little_endian<std::uint64_t>(root, subkey, name);
}

} // namespace lorvane::hardware

// Who may change a file or folder, read from its owner and access list: the
// Windows side of "a program we may run" (paths.hpp). Windows layer only.
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>

namespace lorvane::win32 {

// A security identifier held by value.
class Sid {
public:
    // The account this process runs as; nullopt when the token cannot be read.
    static std::optional<Sid> current_user();
    // A well-known identifier (WinWorldSid, WinBuiltinUsersSid, ...).
    static Sid well_known(WELL_KNOWN_SID_TYPE type);
    // The TrustedInstaller service, which owns the system's own files.
    static Sid trusted_installer();
    // A copy of `source`, which must be valid.
    static Sid copy_of(PSID source);

    PSID get() const { return m_bytes.data(); }
    bool operator==(const Sid& other) const { return EqualSid(get(), other.get()) != FALSE; }

private:
    Sid() = default;
    // Mutable: the Win32 calls take a PSID (not const) even where they only read it.
    mutable std::array<BYTE, SECURITY_MAX_SID_SIZE> m_bytes{};
};

// Whether no one but `user`, SYSTEM, the Administrators and TrustedInstaller
// can change an object with this owner and access list: the owner is one of
// them (an owner can always rewrite the list), and every entry that allows a
// right to change the object (write or append data, add or delete below it,
// delete it, change its list or owner, or a generic write) and applies to the
// object itself names one of them. Entries that deny are not credited (they may
// come after an allow that already granted). A null list allows everyone
// everything; an empty one allows no one anything.
bool only_trusted_may_change(PSID owner, PACL dacl, PSID user);

// The same for a file or folder as the system reads it (a link followed);
// false when its owner and access list cannot be read.
bool only_trusted_may_change(const std::filesystem::path& path, PSID user);

} // namespace lorvane::win32

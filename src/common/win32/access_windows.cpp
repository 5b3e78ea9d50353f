/*
 * Judges from an object's owner and access list whether untrusted accounts could change it, and
 * builds the SIDs this needs. The path overload fetches both from the system and passes them to
 * the pointer overload, which walks the entries and asks is_trusted about accounts granted a
 * change right. Whatever cannot be read or validated on the way, be it descriptor, entry or SID,
 * makes the answer false.
 */
#include "common/win32/access.hpp"

#include "common/win32/handles.hpp"

#include <aclapi.h>

#include <algorithm>
#include <memory>

namespace lorvane::win32 {
namespace {

// Rights that let their holder change what runs: the bytes of a file, what a
// folder holds, the object's place, or who may do these.
constexpr ACCESS_MASK change_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The accounts the system itself runs as, besides the user.
bool is_system_account(PSID sid) {
    // Built on the first call and kept, so later checks only compare.
    static const std::array<Sid, 3> accounts = {Sid::well_known(WinLocalSystemSid),
                                                Sid::well_known(WinBuiltinAdministratorsSid), Sid::trusted_installer()};
    return std::ranges::any_of(accounts, [sid](const Sid& account) { return EqualSid(sid, account.get()) != FALSE; });
}

bool is_trusted(PSID sid, PSID user) {
    // EqualSid needs valid SIDs, so this test has to come first.
    if (sid == nullptr || IsValidSid(sid) == FALSE) {
        return false;
    }
    // With a null `user`, only the system accounts are trusted.
    return (user != nullptr && EqualSid(sid, user) != FALSE) || is_system_account(sid);
}

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

} // namespace

std::optional<Sid> Sid::current_user() {
    HANDLE raw = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw) == FALSE) {
        return std::nullopt;
    }
    const UniqueHandle token(raw);
    // The system writes the SID behind the TOKEN_USER that points to it, hence the extra room; the
    // alignment makes the cast below valid.
    alignas(TOKEN_USER) std::array<BYTE, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> buffer{};
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size) == FALSE) {
        return std::nullopt;
    }
    // The SID lies in the local buffer, so it must be copied out before returning.
    return copy_of(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

Sid Sid::well_known(WELL_KNOWN_SID_TYPE type) {
    Sid sid;
    // Passed in as the capacity of the buffer.
    auto size = static_cast<DWORD>(sid.m_bytes.size());
    CreateWellKnownSid(type, nullptr, sid.get(), &size);
    return sid;
}

Sid Sid::trusted_installer() {
    // S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464: the
    // service's identifier, which Windows derives from its name.
    constexpr std::array<DWORD, 6> parts = {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464};
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    Sid sid;
    // Sets the header and the count only; the loop below must fill in each sub-authority.
    InitializeSid(sid.get(), &nt_authority, static_cast<BYTE>(parts.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        *GetSidSubAuthority(sid.get(), static_cast<DWORD>(i)) = parts[i];
    }
    return sid;
}

Sid Sid::copy_of(PSID source) {
    Sid sid;
    CopySid(static_cast<DWORD>(sid.m_bytes.size()), sid.get(), source);
    return sid;
}

bool only_trusted_may_change(PSID owner, PACL dacl, PSID user) {
    if (!is_trusted(owner, user) || dacl == nullptr) {
        return false;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (GetAce(dacl, i, &entry) == FALSE) {
            return false;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue; // for what is created below, not for this object
        }
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        // Callback entries begin with the same layout. Their condition is not evaluated, so they
        // count as if it always held.
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            // The SID is stored inside the entry from SidStart on, so that field's address serves
            // as the PSID. An entry giving another account only FILE_READ_DATA passes; with
            // FILE_APPEND_DATA added, the answer is false.
            if ((allowed->Mask & change_rights) != 0 && !is_trusted(&allowed->SidStart, user)) {
                return false;
            }
            break;
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            // Directory-service entries, not met on files: credited to no one.
            if ((static_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(entry)->Mask & change_rights) != 0) {
                return false;
            }
            break;
        default:
            break; // denials, audits, labels
        }
    }
    return true;
}

bool only_trusted_may_change(const std::filesystem::path& path, PSID user) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS) {
        return false;
    }
    // The owner and the list point into the descriptor.
    const std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
    // `descriptor` must stay alive through this call. An object without an access list arrives
    // here with a null `dacl` and is refused.
    return only_trusted_may_change(owner, dacl, user);
}

} // namespace lorvane::win32

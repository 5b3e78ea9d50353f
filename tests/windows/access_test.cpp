// Who may change a program before it is run: access lists built here, and
// real files whose lists the test widens through the system (Wine keeps them
// as the files' Unix modes and its own records).
#include "common/paths.hpp"
#include "common/win32/access.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <vector>

namespace lorvane::win32 {
namespace {

namespace fs = std::filesystem;

// One access entry for make_acl. With the defaults it is a grant that applies to the object itself
// and is not inherited.
struct Entry {
    Sid sid;
    ACCESS_MASK mask;
    BYTE flags = 0;
    bool deny = false;
};

// An access list with `entries` in order; its bytes live in `storage`.
PACL make_acl(const std::vector<Entry>& entries, std::vector<DWORD>& storage) {
    // 1024 DWORDs give 4096 bytes with the alignment an ACL needs. The returned pointer points
    // into this buffer, so `storage` must outlive it and must not be resized meanwhile.
    storage.assign(1024, 0);
    auto* acl = reinterpret_cast<PACL>(storage.data());
    EXPECT_TRUE(InitializeAcl(acl, static_cast<DWORD>(storage.size() * sizeof(DWORD)), ACL_REVISION));
    for (const Entry& entry : entries) {
        // Both calls append at the end and do not sort, so a test decides whether a denial stands
        // before or after a grant.
        const BOOL added = entry.deny
                               ? AddAccessDeniedAceEx(acl, ACL_REVISION, entry.flags, entry.mask, entry.sid.get())
                               : AddAccessAllowedAceEx(acl, ACL_REVISION, entry.flags, entry.mask, entry.sid.get());
        EXPECT_TRUE(added);
    }
    return acl;
}

Sid another_user() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    // The first 5 is the number of parts used, giving S-1-5-21-1-2-3-1001, the form of an ordinary
    // account. The zeros fill unused places.
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 5, 21, 1, 2, 3, 1001, 0, 0, 0, &sid));
    // The copy is taken before FreeSid releases the system's allocation.
    Sid copy = Sid::copy_of(sid);
    FreeSid(sid);
    return copy;
}

TEST(ProgramAccess, OnlyTheUserAndTheSystemsAccountsMayChangeIt) {
    const Sid user = *Sid::current_user();
    const Sid everyone = Sid::well_known(WinWorldSid);
    const Sid users = Sid::well_known(WinBuiltinUsersSid);
    const Sid authenticated = Sid::well_known(WinAuthenticatedUserSid);
    const Sid system = Sid::well_known(WinLocalSystemSid);
    const Sid administrators = Sid::well_known(WinBuiltinAdministratorsSid);
    const Sid installer = Sid::trusted_installer();
    const ACCESS_MASK read_execute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    // As a program folder's list reads: the system's accounts may change it, everyone may run it.
    const std::vector<Entry> installed = {
        {installer, FILE_ALL_ACCESS}, {system, FILE_ALL_ACCESS}, {administrators, FILE_ALL_ACCESS},
        {users, read_execute},        {everyone, read_execute},
    };
    // Copies the installed list and appends one entry, so such a row differs from the accepted
    // case by that entry alone.
    const auto with = [&installed](Entry extra) {
        auto entries = installed;
        entries.push_back(extra);
        return entries;
    };
    // Any right that leads to a change counts, not just writing data: WRITE_DAC and WRITE_OWNER
    // let their holder grant the rest. An inherit-only entry does not apply to the object itself
    // and is passed over. The owner is judged apart from the list, since an owner may rewrite it.
    const struct {
        const char* name;
        // A row may bind this to the temporary from another_user(); brace initialisation keeps
        // that temporary alive as long as `cases`.
        const Sid& owner;
        std::vector<Entry> entries;
        bool trusted;
    } cases[] = {
        {"installed", installer, installed, true},
        {"the user's own", user, {{user, FILE_ALL_ACCESS}, {system, FILE_ALL_ACCESS}}, true},
        {"no entries: no one may do anything", user, {}, true},
        {"everyone may write", installer, with({everyone, FILE_WRITE_DATA}), false},
        {"users may append", administrators, with({users, FILE_APPEND_DATA}), false},
        {"signed-in users may modify", system, with({authenticated, FILE_GENERIC_WRITE | DELETE}), false},
        {"everyone may rewrite the list", installer, with({everyone, WRITE_DAC}), false},
        {"everyone may take ownership", installer, with({everyone, WRITE_OWNER}), false},
        {"everyone may delete it", installer, with({everyone, DELETE}), false},
        {"everyone may add to the folder", installer, with({users, FILE_ADD_FILE}), false},
        {"generic write", installer, with({everyone, GENERIC_WRITE}), false},
        {"generic all", installer, with({users, GENERIC_ALL}), false},
        {"another user may write", user, with({another_user(), FILE_WRITE_DATA}), false},
        {"only for what is created below", installer,
         with({everyone, GENERIC_ALL, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}), true},
        {"a denial first does not excuse a later grant",
         installer,
         {{everyone, FILE_WRITE_DATA, 0, true}, {everyone, FILE_WRITE_DATA}},
         false},
        {"owned by another user", another_user(), installed, false},
        {"owned by everyone", everyone, installed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row and declared outside the call, because the list built below lives in
        // it.
        std::vector<DWORD> storage;
        EXPECT_EQ(only_trusted_may_change(c.owner.get(), make_acl(c.entries, storage), user.get()), c.trusted);
    }
    // A null list lets everyone do everything.
    EXPECT_FALSE(only_trusted_may_change(installer.get(), nullptr, user.get()));
}

// Adds an entry letting everyone change `path` to its access list.
void let_everyone_change(const fs::path& path) {
    PACL old_list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // `old_list` points into `descriptor`, so the descriptor is freed after the merge and not
    // before. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &old_list, nullptr, &descriptor),
              ERROR_SUCCESS);
    const Sid everyone = Sid::well_known(WinWorldSid);
    EXPLICIT_ACCESSW grant{};
    grant.grfAccessPermissions = FILE_GENERIC_WRITE;
    // GRANT_ACCESS adds to the rights already listed, where SET_ACCESS would replace those of the
    // same trustee.
    grant.grfAccessMode = GRANT_ACCESS;
    // The entry stays on `path` itself: a grant on a folder does not reach the files in it.
    grant.grfInheritance = NO_INHERITANCE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries a pointer to the SID, despite its string type.
    grant.Trustee.ptstrName = static_cast<LPWSTR>(everyone.get());
    PACL new_list = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &grant, old_list, &new_list), ERROR_SUCCESS);
    // The call below takes a pointer to non-const characters, so it gets a copy of the path.
    std::wstring name = path.wstring();
    EXPECT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, new_list,
                                    nullptr),
              ERROR_SUCCESS);
    LocalFree(new_list);
    LocalFree(descriptor);

    // Read back: the list now names everyone with the right to write.
    PACL list = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                    nullptr, &descriptor),
              ERROR_SUCCESS);
    bool granted = false;
    // With a null list the loop does not run and `granted` stays false.
    for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
        void* entry = nullptr;
        // The type is checked before the cast because other kinds of entry may be laid out
        // differently.
        if (GetAce(list, i, &entry) && static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            // The SID is stored inline in the entry and SidStart is its first part, so the address
            // of that field is the address of the SID.
            granted =
                granted || (EqualSid(&allowed->SidStart, everyone.get()) && (allowed->Mask & FILE_WRITE_DATA) != 0);
        }
    }
    LocalFree(descriptor);
    EXPECT_TRUE(granted) << "the system did not keep the wider list";
}

TEST(ProgramAccess, AProgramOthersMayChangeIsNotRun) {
    const test::TempDir dir;
    // Gives each copy a folder of its own, so widening one list cannot affect the other cases.
    const auto install = [&dir](const char* name) {
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder);
        fs::copy_file(test::bin_path("presentmon_double.exe"), folder / "PresentMon.exe");
        return folder / "PresentMon.exe";
    };
    const fs::path kept = install("kept");
    // The untouched copy must pass first; without that, the refusals below could come from the
    // temporary directory and not from the widened lists.
    EXPECT_TRUE(is_trusted_program(kept));
    EXPECT_FALSE(is_trusted_program(kept.parent_path())) << "a folder is no program";
    EXPECT_FALSE(is_trusted_program(kept.parent_path() / "missing.exe"));

    const fs::path open_file = install("open-file");
    let_everyone_change(open_file);
    EXPECT_FALSE(is_trusted_program(open_file));

    const fs::path in_open_folder = install("open-folder");
    // Just the folder is widened, and its new entry is not inherited, so the refusal must come
    // from looking at the folder. Whoever may write there can put other files beside the program.
    let_everyone_change(in_open_folder.parent_path());
    EXPECT_FALSE(is_trusted_program(in_open_folder));
}

} // namespace
} // namespace lorvane::win32

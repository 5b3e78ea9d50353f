// The Linux process snapshot against /proc trees built by the test, and
// against this machine.
#include "game_detect/process_snapshot_linux.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace lorvane::game_detect {
namespace {

using std::nullopt;
using namespace std::string_literals;

// Builds a fake root with a proc folder inside a temporary directory. The calls return the tree
// itself, so a test can chain one process after another.
class ProcTree {
public:
    // A process whose exe link points at `target` (which need not exist).
    ProcTree& exe(const std::string& pid, const std::string& target) {
        const auto dir = m_dir.path() / "proc" / pid;
        std::filesystem::create_directories(dir);
        std::filesystem::create_symlink(target, dir / "exe");
        return *this;
    }
    // The path is relative to proc, so the same call makes a process's comm or cmdline, an exe
    // that is no link, or a plain file beside the process folders.
    ProcTree& file(const std::string& relative, const std::string& content) {
        m_dir.write(std::filesystem::path("proc") / relative, content);
        return *this;
    }
    // Sorted by pid because the order in which a directory is listed is not fixed, and the tests
    // compare whole lists.
    std::vector<ProcessEntry> snapshot() const {
        auto entries = take_process_snapshot(m_dir.path());
        std::ranges::sort(entries, {}, &ProcessEntry::pid);
        return entries;
    }

private:
    test::TempDir m_dir;
};

// Process 101 has both sources: comm is cut to 15 bytes, so the name must come from the exe link.
// For 102 the suffix that the kernel adds to a removed executable is dropped. Process 103 has
// bytes that are not valid UTF-8, which must pass through unchanged.
TEST(ProcessSnapshotLinux, ReadsNamesAndPathsFromTheTree) {
    ProcTree tree;
    tree.exe("101", "/opt/Black Myth/b1-wukong-win64-shipping.exe")
        .file("101/comm", "b1-wukong-win64\n")
        .exe("102", "/opt/games/cs2.exe (deleted)")
        .exe("103", "/opt/g\xff/caf\xe9.exe")
        .file("2/comm", "kthreadd\n")
        .file("303/exe", "not a link")
        .file("303/comm", "secretd\n")
        .file("404/status", "vanished before its name could be read")
        .file("self/comm", "not a pid\n")
        .file("12abc/comm", "not a pid\n")
        .file("4294967296/comm", "too large for a pid\n")
        .file("uptime", "1.0 1.0\n");
    // Processes 2 and 303 have no usable exe link, so comm without its newline gives the name and
    // the path stays empty. 404 offers neither source and is left out. So are names that are not
    // wholly digits, and 4294967296, which is one more than 32 bits can hold.
    const std::vector<ProcessEntry> expected = {
        {2, "kthreadd", nullopt},
        {101, "b1-wukong-win64-shipping.exe", "/opt/Black Myth/b1-wukong-win64-shipping.exe"},
        {102, "cs2.exe", "/opt/games/cs2.exe"},
        {103, "caf\xe9.exe", "/opt/g\xff/caf\xe9.exe"},
        {303, "secretd", nullopt},
    };
    EXPECT_EQ(tree.snapshot(), expected);
}

// For a Wine loader the exe link only names the loader, so the first argument that is not itself a
// loader gives both name and path. Process 13 skips two arguments, wine and wine64, before it
// reaches Game.exe. The name is what follows the last slash or backslash. The s suffix on the
// literals matters: without it the content would end at the first NUL.
TEST(ProcessSnapshotLinux, NamesWineProgramsByTheirCommandLine) {
    const std::string elden = "Z:\\home\\me\\.steam\\steam\\steamapps\\common\\ELDEN RING\\Game\\eldenring.exe";
    ProcTree tree;
    // Proton as launched: the preloader, then the Windows path.
    tree.exe("10", "/home/me/.steam/steam/steamapps/common/Proton 8.0/dist/bin/wine64-preloader")
        .file("10/cmdline",
              "/home/me/.steam/steam/steamapps/common/Proton 8.0/dist/bin/wine64-preloader\0"s + elden + "\0-dx12\0"s)
        // Wine 8 once running: the loader has rewritten argv, trailing NULs left over.
        .exe("11", "/usr/lib/wine/wine64")
        .file("11/cmdline", "steamapps/common/Elden Ring/eldenring.exe\0arg1\0\0\0\0"s)
        .exe("12", "/usr/lib/wine/wine64")
        .file("12/cmdline", "C:\\windows\\system32\\svchost.exe\0-k\0LocalServiceNetworkRestricted\0\0"s)
        .exe("13", "/usr/bin/wine")
        .file("13/cmdline", "wine\0/usr/lib/wine/wine64\0C:/Games/Some Game/Game.exe\0"s)
        // Nothing but the loader itself: reported as what it is.
        .exe("14", "/usr/lib/wine/wine-preloader")
        .file("14/cmdline", "wine-preloader\0\0"s)
        .exe("15", "/usr/lib/wine/wine64")
        .exe("16", "/usr/bin/wineserver")
        .file("16/cmdline", "/usr/bin/wineserver\0-p0\0"s);
    // Paths from a command line are kept as written, even the relative one of 11. Process 14 has
    // only a loader and empty arguments, and 15 has no cmdline at all, so both fall back to the
    // exe link. 16 is reported under its own name too, and its -p0 is not taken for a program.
    const std::vector<ProcessEntry> expected = {
        {10, "eldenring.exe", elden},
        {11, "eldenring.exe", "steamapps/common/Elden Ring/eldenring.exe"},
        {12, "svchost.exe", "C:\\windows\\system32\\svchost.exe"},
        {13, "Game.exe", "C:/Games/Some Game/Game.exe"},
        {14, "wine-preloader", "/usr/lib/wine/wine-preloader"},
        {15, "wine64", "/usr/lib/wine/wine64"},
        {16, "wineserver", "/usr/bin/wineserver"},
    };
    EXPECT_EQ(tree.snapshot(), expected);
}

// A root without a proc folder and a root that does not exist both give an empty list, not an
// exception.
TEST(ProcessSnapshotLinux, MissingProcFolderGivesAnEmptySnapshot) {
    const test::TempDir empty;
    EXPECT_TRUE(take_process_snapshot(empty.path()).empty());
    EXPECT_TRUE(take_process_snapshot(empty.path() / "absent").empty());
}

TEST(ProcessSnapshotLinux, FindsThisTestOnTheMachine) {
    // Without an argument the snapshot covers the real machine, so only facts that hold on any
    // Linux system are checked: this process, pid 1, and the form of the entries.
    const auto snapshot = take_process_snapshot();
    ASSERT_GT(snapshot.size(), 1u);
    const auto self = std::ranges::find(snapshot, static_cast<std::uint32_t>(getpid()), &ProcessEntry::pid);
    // Must stop the test here if it fails, since self is dereferenced below.
    ASSERT_NE(self, snapshot.end());
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // Longer than the 15 bytes comm keeps: the name comes from the executable.
    EXPECT_EQ(self->name, "process_snapshot_linux_test");
    EXPECT_EQ(self->path, exe);

    std::vector<std::uint32_t> pids;
    for (const auto& entry : snapshot) {
        EXPECT_FALSE(entry.name.empty()) << entry.pid;
        pids.push_back(entry.pid);
    }
    // Sorting puts equal pids side by side, which is what the duplicate check relies on, and the
    // binary search needs the order as well.
    std::ranges::sort(pids);
    EXPECT_EQ(std::ranges::adjacent_find(pids), pids.end());
    // Pid 1 usually runs as root, and an ordinary user cannot read its exe link. It must still be
    // listed, by the name in comm.
    EXPECT_TRUE(std::ranges::binary_search(pids, 1u));
}

} // namespace
} // namespace lorvane::game_detect

// The capture history on Windows (under Wine): the store in
// %LOCALAPPDATA%\Lorvane, a damaged file moved aside, exports into
// the Downloads known folder that never replace a file, and lorvane-cli.exe
// saving a capture (PresentMon played by the test double, as no real one runs
// here) that its history then lists.
#include "commands/capture_history.hpp"
#include "common/json.hpp"
#include "common/win32/handles.hpp"
#include "history/paths.hpp"
#include "history/store.hpp"
#include "process/command_line.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <array>
#include <cmath>
#include <fstream>
#include <optional>

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// Opened as binary so that a CR in the file would show up in a comparison. A file that cannot be
// opened reads as an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An environment variable pointed elsewhere for one test (children inherit it).
class ScopedEnv {
public:
    // 32768 characters hold the longest value Windows allows. A result of 0 means the variable is
    // unset or empty, and a result as large as the buffer would be a needed size instead of a
    // length; in both cases m_old stays empty.
    ScopedEnv(const wchar_t* name, const std::wstring& value) : m_name(name) {
        std::array<wchar_t, 32768> old{};
        const DWORD length = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
        if (length > 0 && length < old.size()) {
            m_old = std::wstring(old.data(), length);
        }
        SetEnvironmentVariableW(name, value.c_str());
    }
    // A null value deletes the variable, which is how one with no saved value is put back.
    ~ScopedEnv() { SetEnvironmentVariableW(m_name, m_old ? m_old->c_str() : nullptr); }
    // A copy would restore the old value a second time, and too early.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const wchar_t* m_name;
    std::optional<std::wstring> m_old;
};

// The Downloads known folder redirected to `dir` for one test, then put back,
// through the user's shell-folder setting that the known folder is read from
// (Wine has no SHSetKnownFolderPath).
class ScopedDownloads {
public:
    // Any failure on the way leaves m_set false: the test can ask through set(), and the
    // destructor then changes nothing.
    explicit ScopedDownloads(const fs::path& dir) {
        fs::create_directories(dir);
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                            m_key.out(), nullptr) != ERROR_SUCCESS) {
            return;
        }
        std::array<wchar_t, 32768> old{};
        // The registry counts in bytes: the buffer size goes in and the stored size comes out,
        // hence the division below. The type is saved along with the data so that both go back as
        // they were.
        DWORD size = sizeof(old);
        DWORD type = 0;
        if (RegQueryValueExW(m_key.get(), value_name, nullptr, &type, reinterpret_cast<BYTE*>(old.data()), &size) ==
            ERROR_SUCCESS) {
            m_old = std::make_pair(type, std::wstring(old.data(), size / sizeof(wchar_t)));
        }
        // The added L'\0' becomes part of the stored data, as registry strings are expected to
        // include their terminator: a path of 4 characters is written as 5, or 10 bytes.
        m_set = set_value(REG_EXPAND_SZ, dir.wstring() + L'\0');
    }
    ~ScopedDownloads() {
        if (!m_set) {
            return;
        }
        // With no earlier value the entry is deleted, as writing an empty one would still leave a
        // setting behind.
        if (m_old) {
            set_value(m_old->first, m_old->second);
        } else {
            RegDeleteValueW(m_key.get(), value_name);
        }
    }
    ScopedDownloads(const ScopedDownloads&) = delete;
    ScopedDownloads& operator=(const ScopedDownloads&) = delete;
    // To be checked before anything is exported; otherwise the files could land in the user's real
    // Downloads folder.
    bool set() const { return m_set; }

private:
    static constexpr const wchar_t* key_path =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* value_name = L"{374DE290-123F-4565-9164-39C4925E467B}"; // FOLDERID_Downloads

    // Writes exactly data.size() characters and adds no terminator, so saved data goes back with
    // the length it had.
    bool set_value(DWORD type, const std::wstring& data) const {
        return RegSetValueExW(m_key.get(), value_name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>(data.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    // Stays open for the object's whole life because the destructor writes through it.
    win32::UniqueHkey m_key;
    // The earlier type and data, or empty when the value did not exist.
    std::optional<std::pair<DWORD, std::wstring>> m_old;
    bool m_set = false;
};

// Builds a capture without running one. Equal frame counts give equal contents, so tests can
// compare what comes back.
fps_monitor::FinishedCapture finished_capture(std::size_t frames) {
    fps_monitor::FinishedCapture capture;
    capture.stats.process_name = "game.exe";
    capture.stats.total_frames = frames;
    capture.source = "PresentMon";
    // This instant is 08:50:45 UTC plus 678 ms; the export test expects 085045 in its file names,
    // and the first test expects the milliseconds to survive.
    capture.started_at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'875'045'678));
    // Values that use every mantissa bit: a lossy path would change them.
    for (std::size_t i = 0; i < frames; ++i) {
        // The base values run from 16 to 20 in steps of a third, repeating every 13 frames.
        // nextafter moves each to the next float up, so frame 0 is about 16.000002 and not 16.
        capture.frame_times.push_back(std::nextafter(16.0F + static_cast<float>(i % 13) / 3.0F, 100.0F));
    }
    return capture;
}

// Stands in for reading the real machine, so the stored hardware is the same wherever the tests
// run.
history::HardwareSummary fixed_hardware() {
    return {"Test CPU", "Test GPU", "16.0 GB", "Windows 10"};
}

// The order of the members matters. The folder comes first, then the environment variable that
// points into it, then the history. They are destroyed in reverse, so the history goes while its
// folder still exists and before LOCALAPPDATA is put back.
class WindowsHistory : public ::testing::Test {
protected:
    test::TempDir dir;
    // A folder name beyond ASCII: the path goes UTF-16 -> UTF-8 -> SQLite and back.
    fs::path local = dir.path() / L"Jos\u00e9 \u6e38\u620f" / L"AppData";
    ScopedEnv local_app_data{L"LOCALAPPDATA", local.wstring()};
    // Spelled out by hand, so that the tests compare the program's path with one it did not
    // compute.
    fs::path db_path = local / L"Lorvane" / L"history.sqlite3";
    CaptureHistory history{{.database_path = {}, .hardware = fixed_hardware}};
};

TEST_F(WindowsHistory, ACaptureIsSavedUnderLocalAppDataWithExactFrameTimes) {
    EXPECT_EQ(history::database_path().value(), db_path);
    const auto finished = finished_capture(5000);
    history.record(finished);
    // The first row of a new database gets id 1; if the save failed, its error is printed.
    ASSERT_EQ(history.last_save().id, 1) << history.last_save().error.value_or("");
    EXPECT_TRUE(fs::is_regular_file(db_path));

    const Json listed = history.list().value();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["process_name"], "game.exe");
    EXPECT_EQ(listed[0]["hardware"]["os"], "Windows 10");
    // A second store on the same file reads what was really written, not something the history
    // object might still hold.
    auto store = history::CaptureStore::open(db_path);
    ASSERT_TRUE(store) << store.error();
    const auto loaded = store->get(1);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->frame_times, finished.frame_times); // bit for bit
    EXPECT_EQ(loaded->summary.started_at_ms, 1'765'875'045'678);
}

// Id 1 existed and was deleted, while 2 and 999 were never given out. All three must give the same
// message from get, remove and export_csv.
TEST_F(WindowsHistory, DeletedAndUnknownIdsAreClearErrors) {
    history.record(finished_capture(10));
    ASSERT_TRUE(history.remove(1));
    for (const std::int64_t id : {1, 2, 999}) {
        const std::string expected = "No capture with id " + std::to_string(id);
        EXPECT_EQ(history.get(id).error(), expected);
        EXPECT_EQ(history.remove(id).error(), expected);
        EXPECT_EQ(history.export_csv(id, std::nullopt).error(), expected);
    }
    history.record(finished_capture(10));
    // The table is empty at this point, so numbering from the highest id present would have given
    // 1 again.
    EXPECT_EQ(history.last_save().id, 2); // ids are never reused
}

TEST_F(WindowsHistory, ADamagedFileIsMovedAsideAndAFreshOneStarts) {
    // The fixture only names this folder, so it has to be made before a file can be planted in it.
    fs::create_directories(db_path.parent_path());
    std::ofstream(db_path, std::ios::binary) << "not a database at all";
    // The first use of the history meets the damaged file, and must answer with an empty list and
    // no error.
    ASSERT_EQ(history.list().value(), Json::array());
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(db_path.parent_path())) {
        // Only the start of the name is fixed by this test; what follows the dash is left open.
        if (entry.path().filename().wstring().starts_with(L"history.sqlite3.damaged-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(read_all(aside[0]), "not a database at all");
    history.record(finished_capture(10));
    // Id 1 again, as the new database starts its own numbering.
    EXPECT_EQ(history.last_save().id, 1) << history.last_save().error.value_or("");
}

TEST_F(WindowsHistory, AFileAnotherProgramHoldsIsLeftWhereItIs) {
    fs::create_directories(db_path.parent_path());
    std::ofstream(db_path, std::ios::binary) << "not a database at all";
    // Shared as SQLite shares its files: reading and writing, not renaming.
    const win32::UniqueHandle held(CreateFileW(db_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const auto listed = history.list();
    ASSERT_FALSE(listed);
    // The cause in the brackets and the reason at the end are not compared; only the fixed wording
    // around them is.
    EXPECT_TRUE(listed.error().starts_with("The capture history " + db_path.string() + " cannot be used ("))
        << listed.error();
    EXPECT_NE(listed.error().find(") and could not be moved aside: "), std::string::npos) << listed.error();
    EXPECT_EQ(read_all(db_path), "not a database at all");
}

TEST_F(WindowsHistory, ExportsGoToDownloadsAndNeverReplaceAFile) {
    const fs::path downloads = dir.path() / L"D\u00e9charg\u00e9s";
    const ScopedDownloads redirected(downloads);
    ASSERT_TRUE(redirected.set());
    ASSERT_EQ(history::download_dir().value(), downloads);
    history.record(finished_capture(3));
    std::vector<fs::path> written;
    // The same capture exported twice with no path given: the second file must get a new name and
    // the first must stay.
    for (int i = 0; i < 2; ++i) {
        auto path = history.export_csv(1, std::nullopt);
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(path->parent_path(), downloads);
        written.push_back(*path);
    }
    // The name is built from the process name, the start time in UTC and the capture id, here 1.
    EXPECT_EQ(written[0].filename(), L"lorvane-game.exe-20251216-085045-1.csv");
    EXPECT_EQ(written[1].filename(), L"lorvane-game.exe-20251216-085045-1 (2).csv");
    EXPECT_EQ(read_all(written[0]), read_all(written[1]));
    // Written as bytes: no text-mode CR added before each line end.
    EXPECT_TRUE(read_all(written[0]).starts_with("frame,elapsed_ms,frame_time_ms,fps\n1,")) << read_all(written[0]);

    // A path the caller chose is handled differently: if it is taken, the export is refused and no
    // " (2)" name is tried.
    const fs::path chosen = dir.path() / L"\u9009\u62e9.csv";
    std::ofstream(chosen, std::ios::binary) << "mine";
    const auto refused = history.export_csv(1, chosen);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Cannot export to " + chosen.string() + ": a file of that name exists");
    EXPECT_EQ(read_all(chosen), "mine");
}

// lorvane-cli.exe run to its end, its output streams read from files.
test::ProcessResult run_cli(const fs::path& program, const std::vector<std::string>& args) {
    // Both files sit beside the program and are emptied by each run, so a second call does not see
    // the first one's output.
    const auto out_path = program.parent_path() / L"out.txt";
    const auto err_path = program.parent_path() / L"err.txt";
    // TRUE makes the two file handles inheritable; without it the child could not write to them.
    SECURITY_ATTRIBUTES inherit{static_cast<DWORD>(sizeof(inherit)), nullptr, TRUE};
    const auto open = [&](const fs::path& path) {
        // Read sharing is needed because read_all opens these files while the handles here are
        // still open.
        return win32::UniqueHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    const auto out = open(out_path);
    const auto err = open(err_path);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    // CreateProcessW may write into its command line, so it gets a buffer of its own that can be
    // changed.
    std::wstring command = win32::widen(fps_monitor::build_command_line(win32::narrow(program.wstring()), args));
    PROCESS_INFORMATION process{};
    test::ProcessResult result;
    // The null environment hands the child this process's variables, including those a ScopedEnv
    // has set.
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       program.parent_path().c_str(), &startup, &process) == 0) {
        result.err = "cannot start lorvane-cli.exe: " + win32::system_message(GetLastError());
        return result;
    }
    const win32::UniqueHandle process_handle(process.hProcess);
    const win32::UniqueHandle thread_handle(process.hThread);
    DWORD code = 0;
    // Waits at most two minutes. A program still running then is ended, and exit_code keeps the
    // value ProcessResult starts with.
    if (WaitForSingleObject(process.hProcess, 120'000) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &code) != 0) {
        result.exit_code = static_cast<int>(code);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    result.out = read_all(out_path);
    result.err = read_all(err_path);
    return result;
}

TEST_F(WindowsHistory, ACaptureByLorvaneCliIsListedByItsHistory) {
    const fs::path program = dir.path() / L"cli" / L"lorvane-cli.exe";
    fs::create_directories(program.parent_path() / L"bin");
    // Run from a copy in its own folder, so that the PresentMon.exe in the bin folder beside it
    // can be the double.
    fs::copy_file(test::bin_path("lorvane-cli.exe"), program);
    fs::copy_file(test::bin_path("presentmon_double.exe"), program.parent_path() / L"bin" / L"PresentMon.exe");
    const auto replay =
        fs::absolute(test::fixtures_dir() / "capture" / "cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv");
    // Set before run_cli so that the processes started from there inherit it.
    const ScopedEnv replay_env(L"LORVANE_PM_DOUBLE_REPLAY", replay.wstring());

    const auto captured = run_cli(program, {"capture", "FarCryNewDawn.exe", "--seconds", "2"});
    ASSERT_EQ(captured.exit_code, 0) << captured.err;
    EXPECT_NE(captured.err.find("saved in the history as capture 1"), std::string::npos) << captured.err;
    EXPECT_TRUE(fs::is_regular_file(db_path));

    // A new process, so the capture can only come from the file the first one left.
    const auto listed = run_cli(program, {"history"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const Json list = Json::parse(listed.out);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]["id"], 1);
    EXPECT_EQ(list[0]["process_name"], "FarCryNewDawn.exe");
    EXPECT_EQ(list[0]["source"], "PresentMon");
    EXPECT_EQ(list[0]["total_frames"], 1171);
    const Json shown = Json::parse(run_cli(program, {"show", "1"}).out);
    // One chart point for each of the 1171 frames, so the chart is not thinned out.
    EXPECT_EQ(shown["chart"]["ms"].size(), 1171U);
}

} // namespace
} // namespace lorvane

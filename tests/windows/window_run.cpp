/*
 * Runs lorvane.exe as a child process for the window tests and collects its exit code, error text
 * and message box text. install_program lays out a folder whose returned path is passed to
 * run_window, which starts the program, can answer its dialog through window enumeration
 * callbacks, then waits for the end and reads the captured output. The remaining functions prepare
 * the surroundings of a run: a second process under a chosen name, and registry entries that send
 * opened addresses to a recorder.
 */
#include "window_run.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace lorvane {
namespace {

namespace fs = std::filesystem;
const fs::path bin = LORVANE_BIN_DIR;

std::string narrow(const std::wstring& text) {
    // The length -1 makes the count include the terminating null, so "OK" gives 3 and the string
    // holds 2; the second call's null lands on the string's own terminator. A failed count of 0
    // gives an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text) {
    return fs::path(text).wstring();
}

// Passed through LPARAM: pid goes in, and found stays null unless find_dialog matches a window.
struct DialogSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<DialogSearch*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::array<wchar_t, 64> klass{};
    GetClassNameW(window, klass.data(), static_cast<int>(klass.size()));
    // #32770 is the system's window class for dialogs, message boxes included. The pid check keeps
    // other processes' dialogs out, and returning FALSE ends the enumeration at the first match.
    if (pid == search.pid && std::wstring(klass.data()) == L"#32770" && IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collect_text(HWND child, LPARAM data) {
    std::array<wchar_t, 64> klass{};
    GetClassNameW(child, klass.data(), static_cast<int>(klass.size()));
    if (_wcsicmp(klass.data(), L"Static") == 0) {
        // One extra character leaves room for the null; the resize then trims to the count really
        // copied.
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
        *reinterpret_cast<std::wstring*>(data) += text;
    }
    return TRUE;
}

// Reads and answers the process's message box; empty when none showed up.
std::string answer_dialog(const PROCESS_INFORMATION& process) {
    // The wait doubles as the polling pause: 600 rounds of 100 ms give about a minute, and the
    // loop ends early once the process exits.
    for (int i = 0; i < 600 && WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT; ++i) {
        DialogSearch search{process.dwProcessId, nullptr};
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            std::wstring text;
            EnumChildWindows(search.found, collect_text, reinterpret_cast<LPARAM>(&text));
            // Posted only after the text is read, since OK closes the box and its controls go with
            // it.
            PostMessageW(search.found, WM_COMMAND, IDOK, 0);
            return narrow(text);
        }
    }
    return {};
}

} // namespace

std::string read_text(const std::filesystem::path& path) {
    // Binary mode keeps \r\n as it is, so contents can be compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path install_program(const fs::path& folder, bool with_loader) {
    fs::create_directories(folder);
    fs::copy_file(bin / "lorvane.exe", folder / "lorvane.exe", fs::copy_options::overwrite_existing);
    if (with_loader) {
        fs::copy_file(bin / "fake-webview2" / "WebView2Loader.dll", folder / "WebView2Loader.dll",
                      fs::copy_options::overwrite_existing);
    }
    return folder / "lorvane.exe";
}

WindowRun run_window(const fs::path& program, const std::vector<std::pair<std::string, std::string>>& env, bool answer,
                     const std::function<void(const PROCESS_INFORMATION&)>& while_running) {
    // The child gets a copy of this process's environment, so the variables are set here and
    // deleted right after the start.
    for (const auto& [name, value] : env) {
        SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
    }
    const fs::path err_path = program.parent_path() / "stderr.txt";
    // The handle must be inheritable, and CreateProcessW told to inherit, for the child to write
    // to it.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = err;
    startup.hStdOutput = err;
    PROCESS_INFORMATION process{};
    // CreateProcessW may modify the command line, hence a writable string; the quotes keep a path
    // with spaces as one argument.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        program.parent_path().c_str(), &startup, &process);
    CloseHandle(err);
    for (const auto& [name, value] : env) {
        SetEnvironmentVariableW(widen(name).c_str(), nullptr);
    }
    WindowRun run;
    if (!started) {
        ADD_FAILURE() << "cannot start " << program << " (error " << GetLastError() << ")";
        return run;
    }
    if (answer) {
        run.dialog = answer_dialog(process);
    }
    if (while_running) {
        while_running(process);
    }
    // These 90 s begin only after the dialog search and while_running are done.
    if (WaitForSingleObject(process.hProcess, 90000) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "lorvane.exe did not end";
        TerminateProcess(process.hProcess, 99);
        // Termination is asynchronous; waiting lets the exit code settle at 99 before it is read.
        WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exit_code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.err = read_text(err_path);
    return run;
}

// The copy's file name becomes the process's image name, such as cs2.exe. After a failed start the
// returned handles are null, which stop_process skips; otherwise the caller must pass the result
// there to end the process and close them.
PROCESS_INFORMATION start_stand_in_game(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    const fs::path game = folder / name;
    fs::copy_file(bin / "lorvane_test_idle.exe", game, fs::copy_options::overwrite_existing);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + game.wstring() + L"\"";
    if (!CreateProcessW(game.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << game;
    }
    return process;
}

void stop_process(PROCESS_INFORMATION process) {
    if (process.hProcess != nullptr) {
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 5000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void register_url_recorder(const std::vector<std::string>& schemes, const fs::path& log) {
    // The shell puts the opened address in place of %1.
    const std::wstring command =
        L"\"" + (bin / "lorvane_test_record_url.exe").wstring() + L"\" \"" + log.wstring() + L"\" \"%1\"";
    for (const auto& scheme : schemes) {
        HKEY key = nullptr;
        const std::wstring path = widen(scheme) + L"\\shell\\open\\command";
        // A failed assertion leaves only this function, so the remaining schemes stay unregistered
        // while the calling test goes on.
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        // The null name sets the key's default value, where the shell looks for the command; the
        // size is in bytes and counts the terminating null.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
}

} // namespace lorvane

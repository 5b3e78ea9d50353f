// Launching PresentMon on Windows: CreateProcessW with every argument quoted
// and no console window; its standard output goes to our standard error.
#include "common/win32/handles.hpp"
#include "fps_monitor/child_process.hpp"
#include "fps_monitor/command_line.hpp"

namespace lorvane::fps_monitor {
namespace {

// Holds the process handle and, once the process is known to have ended, its exit code. A set
// m_exit_code means later calls no longer touch the handle, and the destructor's kill() becomes a
// no-op.
class WindowsChild final : public ChildProcess {
public:
    explicit WindowsChild(win32::UniqueHandle process) : m_process(std::move(process)) {}
    ~WindowsChild() override { kill(); }
    WindowsChild(const WindowsChild&) = delete;
    WindowsChild& operator=(const WindowsChild&) = delete;

    // Returns nullopt while the process still runs after the timeout; a timeout of zero only
    // polls.
    std::optional<int> wait_for(std::chrono::milliseconds timeout) override {
        if (!m_exit_code &&
            WaitForSingleObject(m_process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(m_process.get(), &code);
            m_exit_code = static_cast<int>(code);
        }
        return m_exit_code;
    }

    void kill() override {
        if (m_exit_code) {
            return;
        }
        TerminateProcess(m_process.get(), 1);
        // TerminateProcess only begins the ending, so this waits until the process is gone and
        // stores its code. INFINITE (4294967295) survives the trip through milliseconds and back
        // to DWORD unchanged.
        wait_for(std::chrono::milliseconds(INFINITE));
    }

private:
    win32::UniqueHandle m_process;
    std::optional<int> m_exit_code;
};

} // namespace

std::expected<std::unique_ptr<ChildProcess>, OsError> launch_process(const LaunchRequest& request) {
    const std::string program = request.program.string();
    // Not const: CreateProcessW may write into the command-line buffer it is given.
    std::wstring command_line = win32::widen(build_command_line(program, request.args));
    const std::wstring application = win32::widen(program);
    const std::wstring directory = win32::widen(request.working_dir.string());

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // Handle inheritance (TRUE) is needed for the standard handles set above to reach the child.
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
        const DWORD code = GetLastError();
        return std::unexpected(OsError{win32::system_message(code), static_cast<int>(code)});
    }
    // The thread handle is ours to close as well; only the process handle passes to WindowsChild.
    CloseHandle(info.hThread);
    return std::make_unique<WindowsChild>(win32::UniqueHandle(info.hProcess));
}

} // namespace lorvane::fps_monitor

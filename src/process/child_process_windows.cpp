// Launching PresentMon on Windows: CreateProcessW with every argument quoted
// and no console window, inside a job object that ends it when the job's last
// handle closes (when we end, however we end); it inherits our standard error
// as its output and no other handle.
#include "common/win32/handles.hpp"
#include "process/child_process.hpp"
#include "process/command_line.hpp"

#include <vector>

namespace lorvane::fps_monitor {
namespace {

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(win32::UniqueHandle job, win32::UniqueHandle process)
        : m_job(std::move(job)), m_process(std::move(process)) {}
    ~WindowsChild() override { kill(); }
    WindowsChild(const WindowsChild&) = delete;
    WindowsChild& operator=(const WindowsChild&) = delete;

    std::optional<int> wait_for(std::chrono::milliseconds timeout) override {
        if (!m_exit_code &&
            WaitForSingleObject(m_process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(m_process.get(), &code);
            m_exit_code = static_cast<int>(code);
            // Whatever it started and left behind ends with it.
            TerminateJobObject(m_job.get(), 1);
        }
        return m_exit_code;
    }

    void kill() override {
        if (m_exit_code) {
            return;
        }
        TerminateJobObject(m_job.get(), 1);
        wait_for(std::chrono::milliseconds(INFINITE));
    }

private:
    win32::UniqueHandle m_job; // closing it, also when we are killed, ends every process in it
    win32::UniqueHandle m_process;
    std::optional<int> m_exit_code;
};

OsError last_error() {
    const DWORD code = GetLastError();
    return OsError{win32::system_message(code), static_cast<int>(code)};
}

std::expected<win32::UniqueHandle, OsError> make_kill_on_close_job() {
    win32::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        return std::unexpected(last_error());
    }
    return job;
}

// The one handle the child inherits: our standard error, as its output and error.
// Empty when we have none (a windowed program), and then nothing is inherited.
class InheritedOutput {
public:
    InheritedOutput() {
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        HANDLE copy = nullptr;
        if (error != nullptr && error != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), error, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            m_handle.reset(copy);
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        m_raw = m_handle.get();
        if (!InitializeProcThreadAttributeList(m_list, 1, 0, &size)) {
            m_list = nullptr;
        } else if (m_handle) {
            // Only this handle, whatever else of ours happens to be inheritable.
            UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, static_cast<void*>(&m_raw),
                                      sizeof(m_raw), nullptr, nullptr);
        }
    }
    ~InheritedOutput() {
        if (m_list != nullptr) {
            DeleteProcThreadAttributeList(m_list);
        }
    }
    InheritedOutput(const InheritedOutput&) = delete;
    InheritedOutput& operator=(const InheritedOutput&) = delete;

    bool inherits() const { return m_handle && m_list != nullptr; }
    HANDLE handle() const { return inherits() ? m_handle.get() : nullptr; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return m_list; }

private:
    win32::UniqueHandle m_handle;
    HANDLE m_raw = nullptr;
    std::vector<char> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

} // namespace

std::expected<std::unique_ptr<ChildProcess>, OsError> launch_process(const LaunchRequest& request) {
    // The paths go to the system as they are held (UTF-16); only the command
    // line is assembled from UTF-8 text.
    std::wstring command_line = win32::widen(build_command_line(request.program.string(), request.args));
    const std::wstring application = request.program.wstring();
    const std::wstring directory = request.working_dir.wstring();
    auto job = make_kill_on_close_job();
    if (!job) {
        return std::unexpected(job.error());
    }
    const InheritedOutput output;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = output.handle();
    startup.StartupInfo.hStdError = output.handle();
    startup.lpAttributeList = output.list();
    // Suspended until it is in the job, so nothing it starts escapes it.
    const DWORD flags =
        CREATE_NO_WINDOW | CREATE_SUSPENDED | (output.list() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, output.inherits() ? TRUE : FALSE,
                        flags, nullptr, directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &info)) {
        return std::unexpected(last_error());
    }
    win32::UniqueHandle process(info.hProcess);
    const win32::UniqueHandle thread(info.hThread);
    if (!AssignProcessToJobObject(job->get(), process.get())) {
        const OsError error = last_error();
        TerminateProcess(process.get(), 1);
        return std::unexpected(error);
    }
    ResumeThread(thread.get());
    return std::make_unique<WindowsChild>(std::move(*job), std::move(process));
}

} // namespace lorvane::fps_monitor

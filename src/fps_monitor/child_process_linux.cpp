// Launching PresentMon on Linux with fork and exec, so the child can be tied to
// us before it runs: its own process group (ended as a whole), the parent-death
// signal (it ends with us even when we are killed), our standard descriptors
// only, and default signal handling.
#include "fps_monitor/child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

constexpr auto poll_step = std::chrono::milliseconds(5);
constexpr int exec_failed = 127;

int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LinuxChild final : public ChildProcess {
public:
    explicit LinuxChild(pid_t pid) : m_pid(pid) {}
    ~LinuxChild() override { kill(); }
    LinuxChild(const LinuxChild&) = delete;
    LinuxChild& operator=(const LinuxChild&) = delete;

    std::optional<int> wait_for(std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_exit_code && !try_reap(WNOHANG) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(poll_step);
        }
        return m_exit_code;
    }

    void kill() override {
        if (m_exit_code) {
            return;
        }
        // The whole group: whatever the child started ends with it.
        ::kill(-m_pid, SIGKILL);
        while (!try_reap(0)) {
        }
    }

private:
    // True once the child's status is known (or it can no longer be had).
    bool try_reap(int flags) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT | flags) != 0) {
            if (errno != EINTR) {
                m_exit_code = -1; // reaped elsewhere; nothing left to wait for
            }
            return m_exit_code.has_value();
        }
        if (info.si_pid == 0) {
            return false;
        }
        // Until the leader is reaped its group id cannot be reused: end what is left of the group now.
        ::kill(-m_pid, SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_exit_code = exit_code_of(status);
        return true;
    }

    pid_t m_pid;
    std::optional<int> m_exit_code;
};

OsError os_error(int code) {
    return OsError{std::system_category().message(code), code};
}

// Everything the child needs, prepared before fork: after it only async-signal-safe calls are made.
struct ChildPlan {
    const char* program;
    char* const* argv;
    const char* working_dir; // nullptr: ours
    pid_t parent;
    int report_fd; // close-on-exec; gets errno when the child cannot start
};

[[noreturn]] void fail_in_child(const ChildPlan& plan) {
    const int error = errno;
    (void)!write(plan.report_fd, &error, sizeof(error));
    _exit(exec_failed);
}

// Every descriptor above the standard three closes at exec; the report pipe's already does.
void close_on_exec_above_standard() {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    rlimit limit{};
    const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, 1 << 20) : 1024;
    for (int fd = 3; std::cmp_less(fd, last); ++fd) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

[[noreturn]] void run_child(const ChildPlan& plan) {
    // Our death ends the child; a parent that died before this was armed is seen by getppid.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != plan.parent) {
        _exit(exec_failed);
    }
    // Its own process group keeps a terminal's Ctrl-C from reaching the child
    // directly: we end it ourselves, cleanly, so its buffered rows are written.
    if (setpgid(0, 0) != 0) {
        fail_in_child(plan);
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_input < 0 || dup2(null_input, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        fail_in_child(plan);
    }
    if (plan.working_dir != nullptr && chdir(plan.working_dir) != 0) {
        fail_in_child(plan);
    }
    close_on_exec_above_standard();
    execve(plan.program, plan.argv, environ);
    fail_in_child(plan);
}

// The child's errno when it could not start, 0 once it runs the program.
int read_report(int fd) {
    int error = 0;
    ssize_t n = 0;
    while ((n = read(fd, &error, sizeof(error))) < 0 && errno == EINTR) {
    }
    return std::cmp_equal(n, sizeof(error)) ? error : 0;
}

} // namespace

std::expected<std::unique_ptr<ChildProcess>, OsError> launch_process(const LaunchRequest& request) {
    std::string program = request.program.string();
    std::vector<std::string> args = request.args;
    std::vector<char*> argv{program.data()};
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string working_dir = request.working_dir.string();
    std::array<int, 2> report{};
    if (pipe2(report.data(), O_CLOEXEC) != 0) {
        return std::unexpected(os_error(errno));
    }
    const ChildPlan plan{program.c_str(), argv.data(), working_dir.empty() ? nullptr : working_dir.c_str(), getpid(),
                         report[1]};
    // No handler of ours may run in the child before it has reset them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = fork();
    if (pid == 0) {
        run_child(plan);
    }
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    const int error = pid < 0 ? fork_error : read_report(report[0]);
    close(report[0]);
    if (pid < 0) {
        return std::unexpected(os_error(error));
    }
    if (error != 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(os_error(error));
    }
    return std::make_unique<LinuxChild>(pid);
}

} // namespace lorvane::fps_monitor

// Launching PresentMon on Linux with fork and exec, so the child can be tied to
// us before it runs: its own process group, our standard descriptors only, and
// default signal handling. Between us and the program stands a small
// supervisor (a fork of ours that runs no other code): it gets our death as a
// signal, is the subreaper of everything the program starts, and when the
// program ends, or we end, or we ask it to, it kills all of that, including
// what left the program's process group, before it exits with the program's
// exit code. The parent-death signal alone reaches only the direct child.
#include "process/child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <span>
#include <string>
#include <string_view>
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
constexpr auto supervisor_grace = std::chrono::milliseconds(5000);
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
        // The supervisor ends the program and everything it started; should it
        // not answer (stopped by someone), it is killed and the program, whose
        // parent-death signal is SIGKILL, goes with it.
        ::kill(m_pid, SIGTERM);
        if (!wait_for(supervisor_grace)) {
            ::kill(-m_pid, SIGKILL);
            while (!try_reap(0)) {
            }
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

// The program's side of the fork: ends with the supervisor, then runs the program.
[[noreturn]] void run_program(const ChildPlan& plan, pid_t supervisor) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != supervisor) {
        _exit(exec_failed);
    }
    // Its own process group keeps a terminal's Ctrl-C from reaching the program
    // directly: we end it ourselves, cleanly, so its buffered rows are written.
    if (setpgid(0, 0) != 0) {
        fail_in_child(plan);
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

// The pids in /proc/self/task/<tid>/children, at most `out.size()` of them.
std::size_t list_children(std::span<pid_t> out) {
    std::array<char, 64> path{};
    // "/proc/self/task/" + our thread id + "/children", without the allocating formatters.
    std::size_t at = 0;
    for (const char c : std::string_view("/proc/self/task/")) {
        path[at++] = c;
    }
    std::array<char, 16> digits{};
    std::size_t count = 0;
    for (auto tid = static_cast<unsigned long>(gettid()); tid > 0 || count == 0; tid /= 10) {
        digits[count++] = static_cast<char>('0' + tid % 10);
    }
    while (count > 0) {
        path[at++] = digits[--count];
    }
    for (const char c : std::string_view("/children")) {
        path[at++] = c;
    }
    const int fd = open(path.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::array<char, 4096> text{};
    const ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    std::size_t found = 0;
    pid_t pid = 0;
    for (ssize_t i = 0; i < n && found < out.size(); ++i) {
        const char c = text[static_cast<std::size_t>(i)];
        if (c >= '0' && c <= '9') {
            pid = pid * 10 + (c - '0');
        } else if (pid > 0) {
            out[found++] = pid;
            pid = 0;
        }
    }
    return found;
}

// Kills the program's group and every descendant that came to us as its
// subreaper, until none is left (bounded: a fork bomb is not waited out).
void end_everything(pid_t program) {
    ::kill(-program, SIGKILL);
    ::kill(program, SIGKILL);
    for (int round = 0; round < 1000; ++round) {
        std::array<pid_t, 256> children{};
        const std::size_t count = list_children(children);
        for (std::size_t i = 0; i < count; ++i) {
            ::kill(-children[i], SIGKILL);
            ::kill(children[i], SIGKILL);
        }
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD) {
            return;
        }
        const timespec nap{0, 1'000'000};
        nanosleep(&nap, nullptr);
    }
}

// The supervisor: async-signal-safe calls only, since it is a fork of a
// process with threads and never runs a program of its own.
[[noreturn]] void run_supervisor(const ChildPlan& plan) {
    // Every signal stays blocked (the launcher blocked them all) and is taken
    // with sigwaitinfo; an ignored SIGCHLD would reap children behind our back.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &defaults, nullptr);
    }
    // Our death arrives as SIGTERM; a parent that died before this was armed is seen by getppid.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != plan.parent) {
        _exit(exec_failed);
    }
    if (setpgid(0, 0) != 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        fail_in_child(plan);
    }
    // Only the standard descriptors and the report pipe are kept: our other
    // files and sockets must not stay open in a process that outlives no one.
    if (plan.report_fd > 3) {
        close_range(3, static_cast<unsigned>(plan.report_fd) - 1, 0);
    }
    close_range(static_cast<unsigned>(plan.report_fd) + 1, ~0U, 0);
    const pid_t supervisor = getpid();
    const pid_t program = _Fork();
    if (program < 0) {
        fail_in_child(plan);
    }
    if (program == 0) {
        run_program(plan, supervisor);
    }
    close(plan.report_fd);
    sigset_t wanted;
    sigemptyset(&wanted);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&wanted, signal);
    }
    int exit_code = 128 + SIGKILL;
    while (true) {
        siginfo_t info{};
        const int signal = sigwaitinfo(&wanted, &info);
        if (signal == SIGCHLD) {
            int status = 0;
            pid_t reaped = 0;
            bool program_ended = false;
            while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
                if (reaped == program) {
                    exit_code = exit_code_of(status);
                    program_ended = true;
                }
            }
            if (!program_ended) {
                continue;
            }
        } else if (signal < 0) {
            continue; // EINTR
        }
        end_everything(program);
        _exit(exit_code);
    }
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
        run_supervisor(plan);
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

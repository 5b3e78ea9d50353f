#include "fps_monitor/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace lorvane::fps_monitor {
namespace {

constexpr auto poll_step = std::chrono::milliseconds(5);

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
        ::kill(m_pid, SIGKILL);
        while (!try_reap(0)) {
        }
    }

private:
    // True once the child's status is known (or it can no longer be had).
    bool try_reap(int flags) {
        int status = 0;
        const pid_t result = waitpid(m_pid, &status, flags);
        if (result == m_pid) {
            m_exit_code = exit_code_of(status);
        } else if (result < 0 && errno != EINTR) {
            m_exit_code = -1; // reaped elsewhere; nothing left to wait for
        }
        return m_exit_code.has_value();
    }

    pid_t m_pid;
    std::optional<int> m_exit_code;
};

// Owns the spawn attributes and file actions for one launch.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int prepare(const std::filesystem::path& working_dir) {
        int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        error = error != 0 ? error : posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        if (error == 0 && !working_dir.empty()) {
            error = posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
        }
        // Its own process group keeps a terminal's Ctrl-C from reaching the child
        // directly: we end it ourselves, cleanly, so its buffered rows are written.
        sigset_t defaults;
        sigset_t none;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        sigemptyset(&none);
        error = error != 0 ? error : posix_spawnattr_setsigdefault(&attributes, &defaults);
        error = error != 0 ? error : posix_spawnattr_setsigmask(&attributes, &none);
        error = error != 0 ? error : posix_spawnattr_setpgroup(&attributes, 0);
        const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        return error != 0 ? error : posix_spawnattr_setflags(&attributes, flags);
    }
};

OsError os_error(int code) {
    return OsError{std::system_category().message(code), code};
}

} // namespace

std::expected<std::unique_ptr<ChildProcess>, OsError> launch_process(const LaunchRequest& request) {
    SpawnSetup setup;
    if (const int error = setup.prepare(request.working_dir); error != 0) {
        return std::unexpected(os_error(error));
    }
    std::string program = request.program.string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> args = request.args;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
        error != 0) {
        return std::unexpected(os_error(error));
    }
    return std::make_unique<LinuxChild>(pid);
}

} // namespace lorvane::fps_monitor

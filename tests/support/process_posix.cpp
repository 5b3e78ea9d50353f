/*
 * Runs one child program with fork and execv and collects its output through two pipes. The parent
 * polls both together, so a child filling one pipe cannot block while the other is being read.
 * Once both have ended or the deadline has passed, it reaps the child and turns its wait status
 * into the exit code.
 */
#include "support/process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lorvane::test {
namespace {

// One read of at most 4096 bytes, made after poll has reported the descriptor, so it does not
// block. Zero bytes mean the end of the stream; EINTR leaves it open for another round.
void read_available(int fd, std::string& into, bool& open) {
    std::array<char, 4096> buf{};
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n > 0) {
        into.append(buf.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        open = false;
    }
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
        // Removal comes first, so a name in both lists ends up set.
        for (const auto& name : options.unset_env) {
            unsetenv(name.c_str());
        }
        for (const auto& [name, value] : options.env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        // execv searches no PATH, so argv[0] must be a path; it returns only on failure.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent's own write ends must go, or the reads would never see the end of the streams.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult result;
    bool out_open = true;
    bool err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool timed_out = false;
    while (out_open || err_open) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // poll skips a negative descriptor and leaves its revents at 0, so a finished stream is
        // not read again.
        std::array<pollfd, 2> fds{{{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            read_available(out_pipe[0], result.out, out_open);
        }
        if (fds[1].revents != 0) {
            read_available(err_pipe[0], result.err, err_open);
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = (!timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace lorvane::test

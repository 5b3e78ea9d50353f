/*
 * Runs a program in a forked process and lets a test follow it through a stdout pipe, /proc and
 * signals. The constructor returns after waiting for /proc to show the new executable, so later
 * checks look at the program rather than at the forked test. Reads and waits work against
 * steady-clock deadlines. wait and the destructor share the reaped flag, which decides whether the
 * pid may still be signalled.
 */
#include "child.hpp"
#include "support/process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lorvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait forever".
int milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

} // namespace

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& argv) {
    int out[2];
    // Close-on-exec drops both pipe ends in the new program; the dup2 copy on its stdout lacks the
    // flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDERR_FILENO);
        execv(program.c_str(), args.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process.
        _exit(127);
    }
    // While the parent held a write end, read_line could never see end of file.
    close(out[1]);
    m_out = out[0];
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    wait_for_exec(program);
}

// Until exec has happened the process still runs the test's own executable.
void Child::wait_for_exec(const std::filesystem::path& program) const {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    const auto exe = std::filesystem::path("/proc") / std::to_string(m_pid) / "exe";
    // The /proc link is a resolved path, but absolute() resolves no symlinks, so `program` must
    // not go through any.
    const auto wanted = std::filesystem::absolute(program);
    std::error_code error;
    while (std::filesystem::read_symlink(exe, error) != wanted && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Child::~Child() {
    // Once reaped, the pid may belong to another process and must not be killed.
    if (!m_reaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    close(m_out);
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // One read may bring several lines: "a\nb\n" returns "a" and keeps "b\n" for the next
        // call. An unfinished line stays buffered after a time-out.
        if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, milliseconds_left(deadline)) <= 0) {
            return std::nullopt;
        }
        std::array<char, 4096> chunk{};
        const ssize_t n = read(m_out, chunk.data(), chunk.size());
        if (n <= 0) {
            return std::nullopt;
        }
        m_buffer.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

bool Child::catches(int signal, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    // SigCgt is a hexadecimal mask with signal 1 in bit 0, so SIGTERM (15) is 0x4000.
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    do {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
}

void Child::send(int signal) const {
    kill(m_pid, signal);
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the child runs. After a successful wait, another call gets -1 and
        // returns nullopt.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::filesystem::path copy_idle_program(const std::filesystem::path& where) {
    std::filesystem::create_directories(where.parent_path());
    // Throws when `where` already exists, so each copy needs a fresh path.
    std::filesystem::copy_file(bin_path("lorvane_test_idle"), where);
    return where;
}

} // namespace lorvane::test

#include "background.hpp"

#include <array>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace lorvane::test {

Background::Background(const std::vector<std::string>& argv,
                       const std::vector<std::pair<std::string, std::string>>& env, const std::string& output,
                       int* display_fd) {
    std::array<int, 2> pipe_fds{-1, -1};
    if (display_fd != nullptr && pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDWR);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(devnull, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (display_fd != nullptr) {
            dup2(pipe_fds[1], 3); // dup2 clears close-on-exec
        }
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(m_pid, m_pid);
    if (display_fd != nullptr) {
        close(pipe_fds[1]);
        *display_fd = pipe_fds[0];
    }
}

Background::~Background() {
    if (m_reaped) {
        return;
    }
    // SIGTERM first: Xvfb then removes its lock and socket, so the next display can take the number.
    kill(-m_pid, SIGTERM);
    for (int i = 0; i < 100 && running(); ++i) {
        usleep(20000);
    }
    if (!m_reaped) {
        kill(-m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

bool Background::running() {
    if (m_reaped) {
        return false;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        kill(-m_pid, SIGKILL); // anything it left in its group
    }
    return !m_reaped;
}

VirtualDisplay::VirtualDisplay() {
    // -noreset: a server that resets when its last client leaves writes to -displayfd again.
    m_server = std::make_unique<Background>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                                                     "640x480x24", "-nolisten", "tcp", "-noreset"},
                                            std::vector<std::pair<std::string, std::string>>{}, "/dev/null", &m_fd);
    // The number and its line feed may come in two writes; the pipe stays open
    // while the server runs, as a closed one is fatal to its second write.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!text.ends_with('\n') && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{m_fd, POLLIN, 0};
        std::array<char, 32> chunk{};
        if (poll(&wait, 1, 1000) != 1) {
            continue;
        }
        const ssize_t n = read(m_fd, chunk.data(), chunk.size());
        if (n <= 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (!text.ends_with('\n')) {
        throw std::runtime_error("Xvfb did not start");
    }
    text.pop_back();
    m_display = ":" + text;
}

VirtualDisplay::~VirtualDisplay() {
    m_server.reset();
    close(m_fd);
}

} // namespace lorvane::test

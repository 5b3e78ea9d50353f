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
                       const std::vector<std::pair<std::string, std::string>>& env, int* display_fd) {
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
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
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
    if (!m_reaped) {
        kill(-m_pid, SIGKILL);
        kill(m_pid, SIGKILL);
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
    int fd = -1;
    m_server = std::make_unique<Background>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
        std::vector<std::pair<std::string, std::string>>{}, &fd);
    pollfd wait{fd, POLLIN, 0};
    std::array<char, 32> number{};
    ssize_t n = 0;
    if (poll(&wait, 1, 15000) == 1) {
        n = read(fd, number.data(), number.size() - 1);
    }
    close(fd);
    if (n <= 0) {
        throw std::runtime_error("Xvfb did not start");
    }
    std::string text(number.data(), static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    m_display = ":" + text;
}

} // namespace lorvane::test

// Programs a test runs beside itself (a virtual display, a game): each in its
// own process group, ended with everything it started when the test ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace lorvane::test {

class Background {
public:
    // Starts argv[0] (searched on PATH) with `env` added; its output goes to
    // `output` (default /dev/null). `display_fd`: when set, the child gets a
    // pipe's write end as fd 3.
    Background(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& output = "/dev/null", int* display_fd = nullptr);
    ~Background(); // SIGKILL to the group, then reaped
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Xvfb on a free display number, for as long as the object lives.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& display() const { return m_display; }

private:
    int m_fd = -1;
    std::string m_display;
    std::unique_ptr<Background> m_server;
};

// Waits until `done` holds, polling; false when `limit` passed first.
template <typename Done> bool wait_until(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace lorvane::test

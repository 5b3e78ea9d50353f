// A program started in the background by a live test, ended with the test.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lorvane::test {

class Child {
public:
    // Runs `program` with `argv` (argv[0] included); its stdout is kept for
    // read_line, its stderr goes to /dev/null. Returns once the program runs;
    // throws when it cannot start.
    Child(const std::filesystem::path& program, const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    // The next line of its output without the line feed; nullopt on time-out or end.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // True once the program has a handler installed for `signal`.
    bool catches(int signal, std::chrono::milliseconds timeout) const;
    void send(int signal) const;
    // Its exit code (-1 for a signal); nullopt when it has not ended in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    void wait_for_exec(const std::filesystem::path& program) const;

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    bool m_reaped = false;
};

// A copy of the idle test program at `where` (folders created), executable.
std::filesystem::path copy_idle_program(const std::filesystem::path& where);

} // namespace lorvane::test

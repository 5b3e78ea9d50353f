// The capture-file reader's bounds against files made to exhaust it: a 64 MiB
// line, a 1 GiB file without a line feed, a FIFO and a link at the capture
// path, and a reader that runs out of memory. Memory is checked in a child
// process under an address-space cap (and by its peak resident size), so a
// runaway reader fails the test instead of the machine.
#include "capture/capture_tail.hpp"
#include "capture_writer.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;
using test::capture_header;

constexpr std::uint64_t bytes_per_mib = 1024 * 1024;
constexpr std::uint64_t memory_bound = 64 * bytes_per_mib;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true; // their runtimes reserve terabytes of address space
#else
constexpr bool sanitized = false;
#endif

std::uint64_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t peak_resident() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Caps what this process may still map at `extra` bytes beyond what it maps now.
void cap_memory(std::uint64_t extra) {
    const rlimit limit{address_space_in_use() + extra, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
}

// Runs `body` in a child process; its exit code, or 128 + the signal that ended it.
int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
            std::fputs("the child threw\n", stderr);
        }
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#define CHILD_CHECK(condition)                                                                                         \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "failed in the child: %s\n", #condition);                                             \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (false)

class CaptureTailBounds : public ::testing::Test {
protected:
    std::filesystem::path path() const { return dir.path() / "fps.csv"; }
    lorvane::test::TempDir dir;
};

// Reads the whole file pass after pass with memory capped; rows around the
// huge line still count and the huge line is skipped, counted once.
TEST_F(CaptureTailBounds, HugeLinesAreReadInBoundedMemory) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::vector<float> frames;
        std::uint64_t long_lines;
    } cases[] = {
        {"a 64 MiB line of commas between rows",
         [](const std::filesystem::path& p) {
             test::CaptureWriter(p).write(capture_header + "g.exe,10\r\ng.exe" + std::string(64 * bytes_per_mib, ',') +
                                          "\r\ng.exe,12\r\n");
         },
         {10.0f, 12.0f},
         1},
        {"a 1 GiB sparse file without a line feed",
         [](const std::filesystem::path& p) {
             test::CaptureWriter(p).write(capture_header + "g.exe,10\r\n");
             std::filesystem::resize_file(p, 1024 * bytes_per_mib);
         },
         {10.0f},
         0},
    };
    for (const auto& c : cases) {
        c.make(path());
        const int code = in_child([&] {
            CaptureTail tail(path(), "g.exe");
            const std::uint64_t resident_before = peak_resident();
            if (!sanitized) {
                cap_memory(memory_bound);
            }
            std::vector<float> frames;
            frames.reserve(16);
            std::uint64_t passes = 0;
            while (tail.read_new_rows(frames)) {
                ++passes;
            }
            CHILD_CHECK(frames == c.frames);
            CHILD_CHECK(tail.long_lines() == c.long_lines);
            CHILD_CHECK(!tail.failure());
            CHILD_CHECK(passes >= std::filesystem::file_size(path()) / max_pass_bytes);
            CHILD_CHECK(peak_resident() - resident_before < memory_bound);
            return 0;
        });
        EXPECT_EQ(code, 0) << c.what;
        std::filesystem::remove(path());
    }
}

// A pass reads a bounded number of bytes, and a stop request ends it before it reads on.
TEST_F(CaptureTailBounds, APassIsBoundedAndEndsAtAStopRequest) {
    {
        test::CaptureWriter writer(path());
        std::string lines;
        for (int i = 0; i < 1024; ++i) {
            lines += std::string(1023, 'x') + '\n'; // 16 MiB is a whole number of these
        }
        for (std::uint64_t i = 0; i < 2 * max_pass_bytes / bytes_per_mib + 1; ++i) {
            writer.write(lines);
        }
    }
    CaptureTail tail(path(), "g.exe");
    std::vector<float> frames;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(tail.read_new_rows(frames, stop.get_token()));
    EXPECT_EQ(tail.position(), 0u);

    EXPECT_TRUE(tail.read_new_rows(frames));
    EXPECT_EQ(tail.position(), max_pass_bytes);
    EXPECT_TRUE(tail.read_new_rows(frames));
    EXPECT_EQ(tail.position(), 2 * max_pass_bytes);
    EXPECT_FALSE(tail.read_new_rows(frames));
    EXPECT_EQ(tail.position(), std::filesystem::file_size(path()));
    EXPECT_TRUE(frames.empty());
}

// Runs one pass on another thread; a pass that hangs in open() is released by a writer.
bool pass_ends(CaptureTail& tail, const std::filesystem::path& fifo, std::vector<float>& frames) {
    auto pass = std::async(std::launch::async, [&] { tail.read_new_rows(frames); });
    if (pass.wait_for(10s) == std::future_status::ready) {
        return true;
    }
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    pass.wait();
    if (writer >= 0) {
        ::close(writer);
    }
    return false;
}

TEST_F(CaptureTailBounds, AFifoOrALinkAtTheCapturePathIsNotRead) {
    ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
    CaptureTail tail(path(), "g.exe");
    std::vector<float> frames;
    EXPECT_TRUE(pass_ends(tail, path(), frames)) << "opening a FIFO blocked the reader";
    EXPECT_TRUE(frames.empty());

    std::filesystem::remove(path());
    const auto elsewhere = dir.write("elsewhere.csv", capture_header + "g.exe,10\r\n");
    std::filesystem::create_symlink(elsewhere, path());
    EXPECT_FALSE(tail.read_new_rows(frames));
    EXPECT_TRUE(frames.empty()) << "the reader followed a link";
    EXPECT_EQ(tail.position(), 0u);
}

// The frames vector cannot grow: the pass fails, says so, and the process goes
// on; with memory back, the next pass reads the row it could not keep.
int run_out_of_memory(const std::filesystem::path& path) {
    // Large blocks from fresh mappings, which the cap refuses.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    CaptureTail tail(path, "g.exe");
    std::vector<float> frames(16 * bytes_per_mib / sizeof(float), 1.0f);
    frames.shrink_to_fit();
    rlimit original{};
    getrlimit(RLIMIT_AS, &original);
    cap_memory(4 * bytes_per_mib); // too little to double the vector
    const bool more = tail.read_new_rows(frames);
    setrlimit(RLIMIT_AS, &original);
    CHILD_CHECK(!more);
    CHILD_CHECK(tail.failure() == "out of memory while reading the capture file");
    CHILD_CHECK(frames.size() == 16 * bytes_per_mib / sizeof(float));
    tail.read_new_rows(frames);
    CHILD_CHECK(frames.size() == 16 * bytes_per_mib / sizeof(float) + 1 && frames.back() == 10.0f);
    return 0;
}

TEST_F(CaptureTailBounds, RunningOutOfMemoryEndsThePassNotTheProgram) {
    if (sanitized) {
        GTEST_SKIP() << "an address-space cap does not work under a sanitizer";
    }
    dir.write("fps.csv", capture_header + "g.exe,10\r\n");
    // A fresh process: no heap space freed by earlier tests to serve the growth from.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(run_out_of_memory(path())), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace lorvane::fps_monitor

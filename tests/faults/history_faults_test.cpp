// The capture store under faults: a writer killed with SIGKILL in the middle
// of its saves, a full disk and a read-only folder (small tmpfs mounts in a
// private mount namespace, where the machine allows one).
#include "history/store.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "unit/history/sample_captures.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lorvane::test {
namespace {

constexpr std::size_t frames_per_capture = 400'000; // 1.6 MB: a save takes long enough to be cut

// Starts the writer with its output on a pipe; answers its pid and the read end.
std::pair<pid_t, FILE*> start_writer(const std::filesystem::path& db, std::uint32_t first) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string program = bin_path("history_writer").string();
    const std::string db_text = db.string();
    const std::string first_text = std::to_string(first);
    const std::string frames = std::to_string(frames_per_capture);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(program.c_str(), program.c_str(), db_text.c_str(), first_text.c_str(), "0", frames.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    return {pid, fdopen(out[0], "r")};
}

TEST(HistoryFaults, AWriterKilledMidSaveLeavesEveryEarlierCaptureIntact) {
    const TempDir dir;
    const auto db = dir.path() / "history.sqlite3";
    std::mt19937 random(7);
    std::map<std::int64_t, std::uint32_t> saved; // id -> capture number
    std::uint32_t next = 1;
    for (const int saves_before_kill : {1, 3, 2, 4}) {
        auto [pid, out] = start_writer(db, next);
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < saves_before_kill; ++i) {
            unsigned number = 0;
            long long id = 0;
            ASSERT_EQ(std::fscanf(out, "saved %u %lld\n", &number, &id), 2);
            saved[id] = number;
            next = number + 1;
        }
        // Somewhere inside the next save.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(0, 15)(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        std::fclose(out);
        ASSERT_TRUE(WIFSIGNALED(status));
        next += 1; // the capture that was cut may or may not have been committed
    }
    auto store = history::CaptureStore::open(db);
    ASSERT_TRUE(store) << store.error();
    EXPECT_FALSE(store->moved_aside());
    const auto listed = store->list();
    ASSERT_TRUE(listed);
    EXPECT_GE(listed->size(), saved.size());
    for (const auto& [id, number] : saved) {
        auto expected = sample_capture(number, frames_per_capture);
        expected.summary.id = id;
        const auto loaded = store->get(id);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_TRUE(*loaded == expected) << "capture " << id;
    }
    // A capture committed just before the kill is whole too, never half-saved.
    for (const auto& summary : *listed) {
        const auto loaded = store->get(summary.id);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->frame_times.size(), frames_per_capture);
    }
}

// Runs `script` as root of a private user and mount namespace, with DIR set.
ProcessResult in_namespace(const std::string& script, const std::filesystem::path& dir) {
    RunOptions options;
    options.env = {{"DIR", dir.string()}, {"WRITER", bin_path("history_writer").string()}};
    return run_process({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script}, options);
}

bool namespaces_work(const std::filesystem::path& dir) {
    return in_namespace("mount -t tmpfs -o size=64k tmpfs \"$DIR\"", dir).exit_code == 0;
}

TEST(HistoryFaults, AFullDiskAndAReadOnlyFolderGiveClearTexts) {
    const TempDir dir;
    if (!namespaces_work(dir.path())) {
        GTEST_SKIP() << "no private mount namespaces here";
    }
    const auto full = in_namespace("mount -t tmpfs -o size=1m tmpfs \"$DIR\" && "
                                   "exec \"$WRITER\" \"$DIR/history.sqlite3\" 1 100 100000",
                                   dir.path());
    EXPECT_EQ(full.exit_code, 1) << full.out << full.err;
    EXPECT_NE(full.out.find("saved 1 1\n"), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("error: Cannot save the capture: the disk is full (" + dir.path().string() + ")\n"),
              std::string::npos)
        << full.out;

    const auto read_only = in_namespace("mount -t tmpfs -o size=4m tmpfs \"$DIR\" && "
                                        "\"$WRITER\" \"$DIR/history.sqlite3\" 1 1 10 && "
                                        "mount -o remount,ro \"$DIR\" && "
                                        "exec \"$WRITER\" \"$DIR/history.sqlite3\" 2 1 10",
                                        dir.path());
    EXPECT_EQ(read_only.exit_code, 1) << read_only.out << read_only.err;
    EXPECT_NE(read_only.out.find("error: Cannot open the capture history " + dir.path().string() +
                                 "/history.sqlite3: the folder " + dir.path().string() +
                                 " is read-only or cannot be written\n"),
              std::string::npos)
        << read_only.out;
}

} // namespace
} // namespace lorvane::test

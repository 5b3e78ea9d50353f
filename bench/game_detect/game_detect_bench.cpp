// The scan's cost: the pure decision over a 1,000-process snapshot, the Linux
// reader over a 1,000-process /proc tree, and the whole scan of this machine.
#include "game_detect/process_snapshot_linux.hpp"
#include "game_detect/scan.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

namespace lorvane::game_detect {
namespace {

// Times game detection in three stages: matching known games against a snapshot held in memory,
// reading processes from a directory tree, and scanning the live machine. synthetic_snapshot
// supplies the first stage directly, and ProcTree writes the same 1,000 processes to disk for the
// second, so both work over the same mix. Input is prepared before the timed loops, and items are
// processes, which makes the rates comparable per process.
constexpr std::uint32_t process_count = 1000;

// A desktop-like mix: mostly system and user processes with paths, some kernel
// threads, a few games (one under a Steam library, one Proton-style).
ProcessEntry synthetic_process(std::uint32_t pid) {
    // Pids 1 to 1000 give 50 processes for each of the remainders 0 to 3 and 800 for the default.
    // Pid 21, for example, has remainder 1 and becomes a cs2.exe; ProcTree tests for that same
    // remainder.
    switch (pid % 20) {
    case 0:
        return {pid, "kworker/" + std::to_string(pid), std::nullopt};
    case 1:
        return {pid, "cs2.exe", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike 2\\cs2.exe"};
    case 2:
        return {pid, "tool" + std::to_string(pid), "/home/me/.local/share/Steam/steamapps/common/Tool/tool"};
    case 3:
        return {pid, "svchost.exe", "C:\\Windows\\System32\\svchost.exe"};
    default:
        return {pid, "process-" + std::to_string(pid), "/usr/lib/some/where/process-" + std::to_string(pid)};
    }
}

std::vector<ProcessEntry> synthetic_snapshot() {
    std::vector<ProcessEntry> processes;
    for (std::uint32_t pid = 1; pid <= process_count; ++pid) {
        processes.push_back(synthetic_process(pid));
    }
    return processes;
}

void BM_ScanGames(benchmark::State& state) {
    const auto snapshot = synthetic_snapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scan_games(snapshot, known_games()));
    }
    state.SetItemsProcessed(state.iterations() * process_count);
}
BENCHMARK(BM_ScanGames)->Unit(benchmark::kMicrosecond);

// A fixture /proc tree with exe links, comm and cmdline files.
class ProcTree {
public:
    ProcTree() {
        std::random_device seed;
        m_root = std::filesystem::temp_directory_path() / ("lorvane-bench-" + std::to_string(seed()));
        for (const ProcessEntry& process : synthetic_snapshot()) {
            const auto dir = m_root / "proc" / std::to_string(process.pid);
            std::filesystem::create_directories(dir);
            // Linux keeps at most 15 characters of a process name in comm.
            std::ofstream(dir / "comm") << process.name.substr(0, 15) << '\n';
            std::ofstream(dir / "cmdline") << process.path.value_or("") << '\0';
            // Kernel threads have no path and so get no exe link. A Proton game's link names the
            // Wine loader, leaving its Windows path in cmdline alone. The link targets need not
            // exist.
            if (process.path) {
                const bool proton = process.pid % 20 == 1;
                std::filesystem::create_symlink(proton ? "/usr/lib/wine/wine64" : *process.path, dir / "exe");
            }
        }
    }
    ~ProcTree() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

void BM_ReadProcTree(benchmark::State& state) {
    const ProcTree tree;
    for (auto _ : state) {
        benchmark::DoNotOptimize(take_process_snapshot(tree.root()));
    }
    state.SetItemsProcessed(state.iterations() * process_count);
}
BENCHMARK(BM_ReadProcTree)->Unit(benchmark::kMicrosecond);

void BM_ScanThisMachine(benchmark::State& state) {
    // Counted once before timing; processes that come and go during the run make the rate
    // approximate.
    const auto processes = static_cast<std::int64_t>(take_process_snapshot().size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(scan_running_games());
    }
    state.SetItemsProcessed(state.iterations() * processes);
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_ScanThisMachine)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lorvane::game_detect

BENCHMARK_MAIN();

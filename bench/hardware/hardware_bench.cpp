// Where the time of one hardware report goes: each Linux source on this
// machine, the adapter reader on a fixture tree with a display device (which
// loads the PCI ID database), and the whole report.
#include "hardware/hardware.hpp"
#include "hardware/sources.hpp"
#include "hardware/sources_linux.hpp"

#include <benchmark/benchmark.h>

namespace lorvane::hardware {
namespace {

void read_cpu(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_cpu_facts());
    }
}
BENCHMARK(read_cpu);

void read_memory(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_memory_facts());
    }
}
BENCHMARK(read_memory);

void read_os_text(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(os_description());
    }
}
BENCHMARK(read_os_text);

void query_adapters_live(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(query_video_controllers());
    }
}
BENCHMARK(query_adapters_live);

void query_adapters_nvidia_fixture(benchmark::State& state) {
    const std::filesystem::path root = std::filesystem::path(LORVANE_HARDWARE_FIXTURES) / "desktop_nvidia";
    for (auto _ : state) {
        benchmark::DoNotOptimize(query_video_controllers(root, "6.1.0"));
    }
}
BENCHMARK(query_adapters_nvidia_fixture)->Unit(benchmark::kMillisecond);

void whole_report(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(detect_hardware());
    }
}
BENCHMARK(whole_report);

} // namespace
} // namespace lorvane::hardware

BENCHMARK_MAIN();

// Hardware detection: processor, memory, operating system and graphics
// adapters, gathered fresh on every call and turned into the records the page
// shows. Every product decision (name cleaning, rounding, fallbacks, adapter
// filters, log lines) lives in the portable files of this module and works on
// plain records; the platform files (`*_linux.cpp`, `*_windows.cpp`, declared
// in sources.hpp) only gather facts. Nothing is cached and no state survives a
// call, so the operations may run on any thread; the commands run them on the
// thread that serves commands.
#pragma once

#include "hardware/cpu.hpp"
#include "hardware/gpu.hpp"
#include "hardware/memory.hpp"
#include "hardware/report.hpp"

#include <string>
#include <vector>

namespace lorvane::hardware {

// The machine this program runs on, read through the platform sources.
CpuInfo get_cpu_info();
RamInfo get_ram_info();
// Logs the query-failure warning when the adapters cannot be listed.
std::vector<GpuInfo> get_gpu_info();
// Logs its start line and summary (see report.hpp).
HardwareInfo detect_hardware();

} // namespace lorvane::hardware

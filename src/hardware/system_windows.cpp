// Processor, memory and operating-system facts on Windows.
#include "common/win32/handles.hpp"
#include "hardware/registry_windows.hpp"
#include "hardware/sources.hpp"
#include "hardware/windows_os.hpp"

#include <powrprof.h>

#include <string>
#include <string_view>
#include <vector>

namespace lorvane::hardware {
namespace {

// Declared here because mingw-w64 keeps it in its driver-kit headers only.
struct ProcessorPowerInformation {
    // CallNtPowerInformation fills an array of these as raw memory, so the order and the ULONG
    // type of the six fields must stay as they are.
    ULONG number;
    ULONG max_mhz;
    ULONG current_mhz;
    ULONG mhz_limit;
    ULONG max_idle_state;
    ULONG current_idle_state;
};

// Both registry reads in os_description use this key.
constexpr std::wstring_view current_version_key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// RelationProcessorCore records of GetLogicalProcessorInformationEx(RelationAll);
// nullopt when the call fails for any reason but a short buffer.
std::optional<std::uint64_t> physical_cores() {
    // The first call has no buffer, fails with ERROR_INSUFFICIENT_BUFFER and puts the needed byte
    // count in `size`. The loop then grows the buffer and asks again, as often as the answer
    // outgrows it.
    std::vector<std::byte> buffer;
    DWORD size = 0;
    while (!GetLogicalProcessorInformationEx(
        RelationAll, reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()), &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return std::nullopt;
        }
        buffer.resize(size);
    }
    // Records differ in length, so each one's own Size leads to the next. A core has one record
    // however many threads it runs: 8 cores with 16 threads count as 8.
    std::uint64_t cores = 0;
    for (DWORD offset = 0; offset < size;) {
        const auto* record = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
        // A zero Size would leave `offset` in place and the loop would not end.
        if (record->Size == 0) {
            break;
        }
        cores += record->Relationship == RelationProcessorCore ? 1 : 0;
        offset += record->Size;
    }
    return cores;
}

std::uint32_t first_processor_mhz(DWORD processors) {
    std::vector<ProcessorPowerInformation> info(processors);
    const auto bytes = static_cast<ULONG>(info.size() * sizeof(ProcessorPowerInformation));
    // The buffer needs room for one entry per processor, although only the first is used. Testing
    // for zero processors here also keeps front() off an empty vector.
    if (processors == 0 || CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(), bytes) != 0) {
        return 0;
    }
    return info.front().current_mhz;
}

} // namespace

std::string_view platform_text() {
    return "windows";
}

CpuFacts read_cpu_facts() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    // Filled by position. A missing brand becomes empty text, while a core count that could not be
    // read is handed on as nullopt.
    return {system.dwNumberOfProcessors, cpuid_brand().value_or(""), physical_cores(),
            first_processor_mhz(system.dwNumberOfProcessors)};
}

MemoryFacts read_memory_facts() {
    MEMORYSTATUSEX status{};
    // Must be set before the call, which rejects a structure of unknown length.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        return {}; // all three figures become 0.0
    }
    return {status.ullTotalPhys, status.ullAvailPhys};
}

// The major number is read through a callback because the build number alone may settle it. With
// an unreadable build and a registry major of 10, an x64 machine gives "Windows 10 () (x86_64)".
std::string os_description() {
    const std::string build =
        read_registry_text(HKEY_LOCAL_MACHINE, std::wstring(current_version_key), L"CurrentBuildNumber").value_or("");
    const std::uint32_t major = windows_major(build, [] {
        return read_registry_u32(HKEY_LOCAL_MACHINE, std::wstring(current_version_key), L"CurrentMajorVersionNumber");
    });
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return windows_os_text(major, build, windows_arch_text(system.wProcessorArchitecture));
}

} // namespace lorvane::hardware

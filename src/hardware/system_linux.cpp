// Memory figures, the operating-system text and the platform text on Linux.
#include "common/fs.hpp"
#include "common/text.hpp"
#include "hardware/linux_text.hpp"
#include "hardware/sources.hpp"
#include "hardware/sources_linux.hpp"

#include <sys/utsname.h>

namespace lorvane::hardware {

std::string_view platform_text() {
    return "linux";
}

KernelIdentity running_kernel() {
    utsname names{};
    if (uname(&names) != 0) {
        return {};
    }
    return {names.release, names.machine};
}

MemoryFacts read_memory_facts(const std::filesystem::path& root) {
    const auto meminfo = read_file(root / "proc/meminfo");
    return (meminfo ? parse_meminfo(*meminfo) : std::nullopt).value_or(MemoryFacts{});
}

MemoryFacts read_memory_facts() {
    return read_memory_facts("/");
}

std::string os_description(const std::filesystem::path& root, const KernelIdentity& kernel) {
    auto os_release = read_file(root / "etc/os-release");
    if (!os_release) {
        os_release = read_file(root / "usr/lib/os-release");
    }
    // The text goes into JSON: a stray byte in os-release must not fail the report.
    return to_utf8_lossy(linux_os_text(parse_os_release(os_release.value_or("")), kernel.release, kernel.machine));
}

std::string os_description() {
    return os_description("/", running_kernel());
}

} // namespace lorvane::hardware

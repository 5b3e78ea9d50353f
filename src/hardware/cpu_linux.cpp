/*
 * Gathers CpuFacts from sysfs and /proc/cpuinfo below a given root. Sources are tried in order of
 * preference: a file that is missing or does not parse leads to the next source, and finally to a
 * zero, an empty text or an absent value rather than an error. cpuinfo is read once and handed to
 * the helpers that need it as a fallback.
 */
#include "common/fs.hpp"
#include "common/text.hpp"
#include "hardware/linux_text.hpp"
#include "hardware/sources.hpp"
#include "hardware/sources_linux.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

namespace lorvane::hardware {
namespace {

namespace fs = std::filesystem;

fs::path cpu_dir(const fs::path& root) {
    return root / "sys/devices/system/cpu";
}

// cpu0, cpu1, ... (not cpufreq, cpuidle).
std::vector<fs::path> numbered_cpu_dirs(const fs::path& root) {
    std::vector<fs::path> dirs;
    std::error_code error;
    // The error_code overloads keep an unreadable directory from throwing; the list is then empty
    // or stops early. The order is unspecified, which is enough for callers that count.
    for (fs::directory_iterator it(cpu_dir(root), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length test rejects a bare "cpu", for which find_first_not_of would also return
        // npos.
        if (name.size() > 3 && name.starts_with("cpu") &&
            name.find_first_not_of("0123456789", 3) == std::string::npos) {
            dirs.push_back(it->path());
        }
    }
    return dirs;
}

std::uint64_t logical_processors(const fs::path& root, std::string_view cpuinfo) {
    if (const auto online = read_file(cpu_dir(root) / "online")) {
        if (const auto count = count_cpu_list(*online)) {
            return *count;
        }
    }
    if (const auto dirs = numbered_cpu_dirs(root); !dirs.empty()) {
        return dirs.size();
    }
    return count_cpuinfo_processors(cpuinfo);
}

std::optional<std::uint64_t> topology_id(const fs::path& cpu, const char* file) {
    const auto text = read_file(cpu / "topology" / file);
    // A package id of -1 (unknown) is still one package.
    if (text && text->starts_with("-1")) {
        return UINT64_MAX;
    }
    return text ? parse_sysfs_number(*text) : std::nullopt;
}

// Counts distinct (package, core) pairs. Hardware threads of one core share a pair, while core ids
// may repeat between packages: eight CPUs in one package with core ids 0,0,1,1,2,2,3,3 give 4.
// With no complete pair the count is absent, and make_cpu_info estimates it.
std::optional<std::uint64_t> physical_cores(const fs::path& root) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
    for (const fs::path& cpu : numbered_cpu_dirs(root)) {
        const auto package = topology_id(cpu, "physical_package_id");
        const auto core = topology_id(cpu, "core_id");
        if (package && core) {
            cores.emplace(*package, *core);
        }
    }
    return cores.empty() ? std::nullopt : std::optional<std::uint64_t>(cores.size());
}

std::uint32_t current_mhz(const fs::path& root, std::string_view cpuinfo) {
    if (const auto khz_text = read_file(cpu_dir(root) / "cpu0/cpufreq/scaling_cur_freq")) {
        // The file holds kHz. The bound keeps the rounded result within 32 bits, and adding 500
        // rounds to the nearest MHz: 3599600 gives 3600.
        if (const auto khz = parse_sysfs_number(*khz_text); khz && *khz / 1000 < UINT32_MAX) {
            return static_cast<std::uint32_t>((*khz + 500) / 1000);
        }
    }
    const auto mhz_text = cpuinfo_field(cpuinfo, "cpu MHz");
    return mhz_text ? parse_mhz(*mhz_text).value_or(0) : 0;
}

} // namespace

CpuFacts read_cpu_facts(const fs::path& root, const std::optional<std::string>& brand) {
    const std::string cpuinfo = read_file(root / "proc/cpuinfo").value_or("");
    CpuFacts facts;
    facts.logical_processors = logical_processors(root, cpuinfo);
    // An empty brand counts as absent, because brand_from_cpuid_bytes returns one when the bytes
    // are not valid UTF-8.
    if (brand && !brand->empty()) {
        facts.brand = *brand;
    } else {
        facts.brand = to_utf8_lossy(cpuinfo_field(cpuinfo, "model name").value_or(""));
    }
    facts.physical_cores = physical_cores(root);
    facts.current_mhz = current_mhz(root, cpuinfo);
    return facts;
}

CpuFacts read_cpu_facts() {
    return read_cpu_facts("/", cpuid_brand());
}

} // namespace lorvane::hardware

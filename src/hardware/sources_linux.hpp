// The Linux sources with their root directory made explicit, so tests can
// point them at a fixture tree (<root>/proc, <root>/sys, <root>/etc). The
// functions of sources.hpp call these with "/" and the running kernel.
#pragma once

#include "hardware/cpu.hpp"
#include "hardware/gpu.hpp"
#include "hardware/memory.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct pci_access;

namespace lorvane::hardware {

struct KernelIdentity {
    std::string release; // uname -r
    std::string machine; // uname -m
};
KernelIdentity running_kernel();

// `brand`: the CPUID brand; /proc/cpuinfo's "model name" stands in when it
// is missing or empty.
CpuFacts read_cpu_facts(const std::filesystem::path& root, const std::optional<std::string>& brand);
MemoryFacts read_memory_facts(const std::filesystem::path& root);
std::string os_description(const std::filesystem::path& root, const KernelIdentity& kernel);

// Display-class PCI devices under <root>/sys/bus/pci/devices, in address
// order; in-tree drivers report `kernel_release` as their version.
[[nodiscard]] std::expected<std::vector<GpuRow>, std::string>
query_video_controllers(const std::filesystem::path& root, const std::string& kernel_release);

// Vendor and device names from the system's PCI ID database (libpci, loaded
// when the first PciNames is made rather than at every start of the program:
// only a machine with a display adapter needs it).
class PciNames {
public:
    // `ids_file`: the database to read; empty for the system's. `library`: the
    // soname of libpci (another only in tests); when it cannot be loaded, every
    // lookup is an error, as with a damaged database.
    explicit PciNames(const std::filesystem::path& ids_file = {}, const char* library = "libpci.so.3");
    ~PciNames();
    PciNames(const PciNames&) = delete;
    PciNames& operator=(const PciNames&) = delete;

    // "<vendor> <device>"; libpci's numeric form for ids it does not know. An
    // error when the database is damaged: libpci then refuses every lookup.
    [[nodiscard]] std::expected<std::string, std::string> lookup(std::uint16_t vendor, std::uint16_t device);

private:
    pci_access* m_access = nullptr;
    void (*m_cleanup)(pci_access*) = nullptr;
    char* (*m_lookup_name)(pci_access*, char*, int, int, ...) = nullptr;
    std::string m_ids_file; // libpci keeps a pointer to it
    std::optional<std::string> m_failure;
};

} // namespace lorvane::hardware

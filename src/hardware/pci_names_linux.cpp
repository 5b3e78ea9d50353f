#include "common/log.hpp"
#include "hardware/sources_linux.hpp"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <pci/pci.h>
}

namespace lorvane::hardware {
namespace {

// libpci prints its warnings on stderr by default; ours must stay quiet.
extern "C" void ignore_message(char*, ...) {}

// libpci calls this only for a damaged ID database and requires that it not return.
extern "C" __attribute__((noreturn)) void fail(char* format, ...) {
    std::array<char, 512> text{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    log::get(log::hardware).error("PCI ID database: {}", text.data());
    std::exit(EXIT_FAILURE);
}

} // namespace

PciNames::PciNames() : m_access(pci_alloc()) {
    m_access->warning = ignore_message;
    m_access->debug = ignore_message;
    m_access->error = fail;
}

PciNames::~PciNames() {
    pci_cleanup(m_access);
}

std::string PciNames::lookup(std::uint16_t vendor, std::uint16_t device) {
    std::array<char, 256> buffer{};
    const char* name = pci_lookup_name(m_access, buffer.data(), static_cast<int>(buffer.size()),
                                       PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE, unsigned{vendor}, unsigned{device});
    return name ? std::string(name) : std::string();
}

} // namespace lorvane::hardware

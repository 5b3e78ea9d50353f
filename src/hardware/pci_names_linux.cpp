#include "hardware/sources_linux.hpp"

#include "common/shared_library.hpp"

#include <array>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Only for libpci's types: the functions are looked up in the loaded library.
extern "C" {
#include <pci/pci.h>
}

namespace lorvane::hardware {
namespace {

// libpci's error handler must not return. It jumps back to the lookup that
// called libpci (only C frames lie between), with libpci's text kept here.
thread_local std::jmp_buf* t_escape = nullptr;        // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
thread_local std::array<char, 512> t_error_text = {}; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// libpci prints its warnings on stderr by default; ours must stay quiet.
extern "C" void ignore_message(char*, ...) {}

extern "C" __attribute__((noreturn)) void escape_from_libpci(char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(t_error_text.data(), t_error_text.size(), format, args);
    va_end(args);
    if (t_escape == nullptr) {
        // Only lookups call into libpci; reaching here otherwise is a fault of ours.
        std::abort();
    }
    // NOLINTNEXTLINE(cert-err52-cpp,modernize-avoid-setjmp-longjmp): libpci's error callback must not return
    std::longjmp(*t_escape, 1);
}

// Only trivially destructible objects live in this frame: the handler's jump may leave it.
const char* guarded_lookup(decltype(&pci_lookup_name) lookup_name, pci_access* access, char* buffer, int size,
                           unsigned vendor, unsigned device, bool& failed) {
    std::jmp_buf escape;
    t_escape = &escape;
    if (setjmp(escape) != 0) { // NOLINT(cert-err52-cpp,modernize-avoid-setjmp-longjmp): see the handler
        t_escape = nullptr;
        failed = true;
        return nullptr;
    }
    const char* name = lookup_name(access, buffer, size, PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE, vendor, device);
    t_escape = nullptr;
    return name;
}

} // namespace

PciNames::PciNames(const std::filesystem::path& ids_file, const char* library) : m_ids_file(ids_file.string()) {
    // Never closed: libpci may leave state behind (libudev) that outlives one lookup.
    const auto handle = open_shared_library(library);
    if (!handle) {
        m_failure = "cannot load libpci: " + handle.error();
        return;
    }
    const auto alloc = library_function<decltype(pci_alloc)>(*handle, "pci_alloc");
    m_cleanup = library_function<decltype(pci_cleanup)>(*handle, "pci_cleanup");
    m_lookup_name = library_function<decltype(pci_lookup_name)>(*handle, "pci_lookup_name");
    const auto set_name_list_path =
        library_function<decltype(pci_set_name_list_path)>(*handle, "pci_set_name_list_path");
    if (alloc == nullptr || m_cleanup == nullptr || m_lookup_name == nullptr || set_name_list_path == nullptr) {
        m_failure = std::string("cannot load libpci: ") + library + " lacks a function it should have";
        return;
    }
    m_access = alloc();
    m_access->warning = ignore_message;
    m_access->debug = ignore_message;
    m_access->error = escape_from_libpci;
    if (!m_ids_file.empty()) {
        set_name_list_path(m_access, m_ids_file.data(), 0);
    }
}

PciNames::~PciNames() {
    if (m_access != nullptr) {
        m_cleanup(m_access);
    }
}

std::expected<std::string, std::string> PciNames::lookup(std::uint16_t vendor, std::uint16_t device) {
    if (m_failure) {
        return std::unexpected(*m_failure);
    }
    std::array<char, 256> buffer{};
    bool failed = false;
    const char* name = guarded_lookup(m_lookup_name, m_access, buffer.data(), static_cast<int>(buffer.size()),
                                      unsigned{vendor}, unsigned{device}, failed);
    if (failed) {
        std::string text(t_error_text.data());
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        // The GPU query reports it (logged by the report), instead of the program ending.
        m_failure = "PCI ID database: " + text;
        return std::unexpected(*m_failure);
    }
    return name ? std::string(name) : std::string();
}

} // namespace lorvane::hardware

// Display adapters on Linux: the PCI devices of display class, named from
// the PCI ID database, with what their driver and DRM connectors expose.
#include "common/fs.hpp"
#include "common/text.hpp"
#include "hardware/linux_text.hpp"
#include "hardware/sources.hpp"
#include "hardware/sources_linux.hpp"

#include <algorithm>

namespace lorvane::hardware {
namespace {

namespace fs = std::filesystem;

// The top byte of the 24-bit PCI class code, compared after shifting out subclass and interface:
// 0x030000 (VGA) and 0x030200 (3D controller) both give 0x03.
constexpr std::uint64_t display_class = 0x03;

std::optional<std::uint64_t> sysfs_number(const fs::path& file) {
    const auto text = read_file(file);
    return text ? parse_sysfs_number(*text) : std::nullopt;
}

// Entries of `dir` whose names start with `prefix`, by name.
std::vector<fs::path> sorted_entries(const fs::path& dir, std::string_view prefix) {
    std::vector<fs::path> entries;
    // An unreadable or missing directory gives an empty list, not an error, so a caller that must
    // tell the two apart has to check for itself.
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) {
            entries.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting makes the adapter order and the choice of connector
    // repeatable. The order is by text, so "card10" comes before "card2".
    std::ranges::sort(entries);
    return entries;
}

std::optional<std::string> driver_version(const fs::path& root, const fs::path& device,
                                          const std::string& kernel_release) {
    std::error_code error;
    // Only the last component of the link target is used, so a relative link such as
    // "../../../bus/pci/drivers/amdgpu" need not be resolved.
    const fs::path driver = fs::read_symlink(device / "driver", error);
    if (error) {
        return std::nullopt; // no driver bound
    }
    const fs::path module = fs::read_symlink(device / "driver/module", error);
    // The module link is preferred because a driver and its module can have different names. A
    // driver built into the kernel has no such link, and its own name is used.
    const fs::path module_name = error ? driver.filename() : module.filename();
    // Out-of-tree modules carry their own version; in-tree ones are the kernel's.
    if (const auto version = read_file(root / "sys/module" / module_name / "version")) {
        return to_utf8_lossy(first_line(*version));
    }
    return kernel_release;
}

// The first mode of the first connected connector of the device's cards.
std::optional<std::pair<std::uint32_t, std::uint32_t>> current_mode(const fs::path& device) {
    for (const fs::path& card : sorted_entries(device / "drm", "card")) {
        // Connectors are subdirectories named after their card, such as "card0-HDMI-A-1"; the dash
        // is part of the prefix to leave out other entries.
        for (const fs::path& connector : sorted_entries(card, card.filename().string() + "-")) {
            if (first_line(read_file(connector / "status").value_or("")) == "connected") {
                const auto modes = read_file(connector / "modes");
                // The first connected connector settles the answer: if its modes cannot be read,
                // later connectors are not tried.
                return modes ? parse_mode_line(*modes) : std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// A value that cannot be found is left out of the row, and make_gpu_info then supplies its
// "Unknown" or 0.0. The stored integer types matter, because that code looks for the memory size
// as 64-bit and the resolution as 32-bit unsigned.
GpuRow adapter_row(const fs::path& root, const fs::path& device, std::string_view name,
                   const std::string& kernel_release) {
    GpuRow row{{"Name", to_utf8_lossy(name)}};
    if (const auto vram = sysfs_number(device / "mem_info_vram_total")) {
        row["AdapterRAM"] = *vram;
    }
    if (auto version = driver_version(root, device, kernel_release)) {
        row["DriverVersion"] = std::move(*version);
    }
    if (const auto mode = current_mode(device)) {
        row["CurrentHorizontalResolution"] = mode->first;
        row["CurrentVerticalResolution"] = mode->second;
    }
    return row;
}

} // namespace

std::expected<std::vector<GpuRow>, std::string> query_video_controllers(const fs::path& root,
                                                                        const std::string& kernel_release) {
    const fs::path devices = root / "sys/bus/pci/devices";
    std::error_code error;
    // Opened once just to learn whether it can be read, since sorted_entries would turn a failure
    // into an empty list and the query would seem to have found no adapters.
    if (const fs::directory_iterator probe(devices, error); error) {
        return std::unexpected("cannot read " + devices.string() + ": " + error.message());
    }
    std::optional<PciNames> names; // loading the ID database is the costly part: only for a display device
    std::vector<GpuRow> rows;
    for (const fs::path& device : sorted_entries(devices, "")) {
        const auto pci_class = sysfs_number(device / "class");
        const auto vendor = sysfs_number(device / "vendor");
        const auto id = sysfs_number(device / "device");
        // The three numbers are tested before use; a device with any of them unreadable is skipped
        // without failing the query.
        if (!pci_class || (*pci_class >> 16) != display_class || !vendor || !id) {
            continue;
        }
        if (!names) {
            names.emplace();
        }
        const auto name =
            names->lookup(static_cast<std::uint16_t>(*vendor & 0xFFFF), static_cast<std::uint16_t>(*id & 0xFFFF));
        if (!name) {
            // A failed name lookup fails the whole query and drops the rows gathered so far, so
            // gpu_list_from_query answers with its placeholder.
            return std::unexpected(name.error());
        }
        rows.push_back(adapter_row(root, device, *name, kernel_release));
    }
    return rows;
}

std::expected<std::vector<GpuRow>, std::string> query_video_controllers() {
    return query_video_controllers("/", running_kernel().release);
}

} // namespace lorvane::hardware

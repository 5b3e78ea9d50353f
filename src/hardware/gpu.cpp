/*
 * Filters and converts adapter rows into GpuInfo records, then into JSON. gpu_list_from_query is
 * where success and failure part: a failed query gives one placeholder record, a successful one
 * passes through make_gpu_list. Properties are looked up by name and exact type, so whoever fills
 * the rows must use the same names and types as the readers here.
 */
#include "hardware/gpu.hpp"

#include "common/log.hpp"
#include "hardware/memory.hpp"

#include <optional>

namespace lorvane::hardware {
namespace {

// Null both for an absent property and for one of another type; no conversion between integer
// types takes place. The pointer refers into the row and is valid as long as the row's entry is.
template <typename T> const T* find_as(const GpuRow& row, std::string_view property) {
    const auto it = row.find(property);
    return it == row.end() ? nullptr : std::get_if<T>(&it->second);
}

// AdapterRAM: 32-bit (a signed value read as its unsigned bits) or 64-bit.
std::optional<std::uint64_t> adapter_ram_bytes(const GpuRow& row) {
    if (const auto* u32 = find_as<std::uint32_t>(row, "AdapterRAM")) {
        return *u32;
    }
    if (const auto* s32 = find_as<std::int32_t>(row, "AdapterRAM")) {
        // Cast to 32 bits before widening, or a negative value would be sign-extended to a huge
        // 64-bit size: -1048576 must give 4293918720.
        return static_cast<std::uint32_t>(*s32);
    }
    if (const auto* u64 = find_as<std::uint64_t>(row, "AdapterRAM")) {
        return *u64;
    }
    return std::nullopt;
}

// Absent reads as 0, which make_gpu_info takes as no resolution when it is the width.
std::uint32_t resolution_part(const GpuRow& row, std::string_view property) {
    const auto* value = find_as<std::uint32_t>(row, property);
    return value ? *value : 0;
}

std::optional<GpuInfo> make_gpu_info(const GpuRow& row) {
    const auto* name = find_as<std::string>(row, "Name");
    // The null test must stay first, since the other two dereference the name.
    if (name == nullptr || name->contains("Microsoft") || name->contains("Basic")) {
        return std::nullopt;
    }
    const auto* driver = find_as<std::string>(row, "DriverVersion");
    const std::uint32_t h = resolution_part(row, "CurrentHorizontalResolution");
    const std::uint32_t v = resolution_part(row, "CurrentVerticalResolution");
    const auto ram = adapter_ram_bytes(row);
    return GpuInfo{*name, ram ? bytes_to_gb(*ram) : 0.0, driver ? *driver : "Unknown",
                   h != 0 ? std::to_string(h) + "x" + std::to_string(v) : "Unknown"};
}

} // namespace

GpuInfo detection_failed_gpu() {
    return {"Detection Failed", 0.0, "Unknown", "Unknown"};
}

std::vector<GpuInfo> make_gpu_list(const std::vector<GpuRow>& rows) {
    std::vector<GpuInfo> gpus;
    for (const GpuRow& row : rows) {
        if (auto gpu = make_gpu_info(row)) {
            gpus.push_back(std::move(*gpu));
        }
    }
    return gpus;
}

// An empty list means the query worked but no row was kept; a failure is told apart by its
// "Detection Failed" record.
std::vector<GpuInfo> gpu_list_from_query(const std::expected<std::vector<GpuRow>, std::string>& query,
                                         std::string_view platform) {
    if (!query) {
        log::get(log::hardware)
            .warn("{} GPU detection failed: {}", platform == "windows" ? "WMI" : "PCI", query.error());
        return {detection_failed_gpu()};
    }
    return make_gpu_list(*query);
}

Json to_json(const GpuInfo& gpu) {
    return Json{{"name", gpu.name},
                {"vram_gb", gpu.vram_gb},
                {"driver_version", gpu.driver_version},
                {"resolution", gpu.resolution}};
}

Json to_json(const std::vector<GpuInfo>& gpus) {
    // Starts as an array so that no adapters gives [] and not null.
    Json list = Json::array();
    for (const GpuInfo& gpu : gpus) {
        list.push_back(to_json(gpu));
    }
    return list;
}

} // namespace lorvane::hardware

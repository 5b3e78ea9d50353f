// Graphics adapters: a query row (a property map of typed values, as WMI's
// Win32_VideoController or the Linux PCI reader gives it) and the rules that
// turn rows into `GpuInfo` records. Pure functions, except that
// `gpu_list_from_query` logs the failure warning.
#pragma once

#include "common/json.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lorvane::hardware {

// Any other kind of value, or null: counts as not available.
struct OtherValue {
    bool operator==(const OtherValue&) const = default;
};

// Text, CIM uint32, CIM sint32, or a 64-bit size (Linux VRAM, and the
// registry's 64-bit memory size on Windows).
using PropertyValue = std::variant<OtherValue, std::string, std::uint32_t, std::int32_t, std::uint64_t>;
using GpuRow = std::map<std::string, PropertyValue, std::less<>>;

struct GpuInfo {
    std::string name;
    double vram_gb = 0.0;
    std::string driver_version;
    std::string resolution;
    bool operator==(const GpuInfo&) const = default;
};

// The single record answered when the adapters cannot be listed.
GpuInfo detection_failed_gpu();

// The kept rows as records, in row order: rows without a text `Name`, or
// whose name contains "Microsoft" or "Basic" (case-sensitive), are skipped.
std::vector<GpuInfo> make_gpu_list(const std::vector<GpuRow>& rows);

// make_gpu_list of the rows, or, for a failed query, the warning
// "<what> GPU detection failed: <error>" and the placeholder alone; <what>
// names what lists the adapters on `platform`: WMI on Windows, the PCI bus
// on Linux.
std::vector<GpuInfo> gpu_list_from_query(const std::expected<std::vector<GpuRow>, std::string>& query,
                                         std::string_view platform);

Json to_json(const GpuInfo& gpu);
Json to_json(const std::vector<GpuInfo>& gpus);

} // namespace lorvane::hardware

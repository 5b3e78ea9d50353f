/*
 * Joins the platform's fact readers to the portable builders; detection gets the readers as
 * uncalled functions, and only the platform text is evaluated before the overload taking sources
 * runs.
 */
#include "hardware/hardware.hpp"

#include "hardware/sources.hpp"

namespace lorvane::hardware {

CpuInfo get_cpu_info() {
    return make_cpu_info(read_cpu_facts());
}

RamInfo get_ram_info() {
    return make_ram_info(read_memory_facts());
}

std::vector<GpuInfo> get_gpu_info() {
    return gpu_list_from_query(query_video_controllers(), platform_text());
}

HardwareInfo detect_hardware() {
    return detect_hardware(HardwareSources{
        .cpu = read_cpu_facts,
        .gpus = query_video_controllers,
        .memory = read_memory_facts,
        .os = os_description,
        .platform = std::string(platform_text()),
    });
}

} // namespace lorvane::hardware

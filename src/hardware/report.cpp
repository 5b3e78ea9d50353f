/*
 * Gathers the machine's facts through the callables in HardwareSources, shapes them into a
 * HardwareInfo and turns that into JSON. Nothing here touches the operating system itself, so
 * whoever fills the sources decides what is reported.
 */
#include "hardware/report.hpp"

#include "common/log.hpp"

namespace lorvane::hardware {

HardwareInfo detect_hardware(const HardwareSources& sources) {
    spdlog::logger& logger = log::get(log::hardware);
    logger.info("开始检测硬件...");
    HardwareInfo info;
    info.cpu = make_cpu_info(sources.cpu());
    // The query result goes in whole, error included, so a failed adapter query does not end the
    // report here.
    info.gpus = gpu_list_from_query(sources.gpus(), sources.platform);
    info.ram = make_ram_info(sources.memory());
    info.os = sources.os();
    info.platform = sources.platform;
    logger.info("[{}] CPU: {}", info.platform, info.cpu.name);
    for (const GpuInfo& gpu : info.gpus) {
        logger.info("GPU: {} ({:.1f} GB)", gpu.name, gpu.vram_gb);
    }
    logger.info("RAM: {:.1f} GB", info.ram.total_gb);
    return info;
}

// The nested parts go through the to_json overloads of their own types.
Json to_json(const HardwareInfo& info) {
    return Json{{"cpu", to_json(info.cpu)},
                {"gpus", to_json(info.gpus)},
                {"ram", to_json(info.ram)},
                {"os", info.os},
                {"platform", info.platform}};
}

} // namespace lorvane::hardware

// The texts a MangoHud capture answers with when it cannot start or finish:
// each names the process and says what to do. Portable; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::fps_monitor::mangohud_text {

std::string not_running(std::string_view name);
std::string without_mangohud(std::string_view name, std::uint32_t pid);
std::string without_control(std::string_view name, std::uint32_t pid);
// `folder` is the configured folder that is missing; nullopt when none is configured.
std::string no_log_folder(std::string_view name, std::uint32_t pid, const std::optional<std::string>& folder);
std::string no_answer(std::string_view name, std::uint32_t pid, std::string_view detail);
std::string ended_before_start(std::string_view name, std::uint32_t pid);
// The game ended while logging and left no rows (MangoHud 0.6.8 writes its log only at the stop).
std::string ended_without_log(std::string_view name, std::string_view version);
std::string no_finish(std::string_view name, std::string_view version, int seconds);
std::string unreadable_log(std::string_view path, std::string_view reason);
// The game's MangoHud config file is one we do not read: `reason` as read_regular_file gives it.
std::string unreadable_config(std::string_view name, std::uint32_t pid, std::string_view path, std::string_view reason);

} // namespace lorvane::fps_monitor::mangohud_text

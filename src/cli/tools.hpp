// lorvane-cli's own tools beyond running one command.
#pragma once

#include <span>
#include <string_view>

namespace lorvane::cli {

// `lorvane-cli watch`: prints every game event as one JSON line until interrupted.
int run_watch(std::span<const std::string_view> args);

// `lorvane-cli capture PROCESS [--seconds N]`: one frame-rate capture, its figures on stdout.
int run_capture(std::span<const std::string_view> args);

} // namespace lorvane::cli

// Reading what /proc tells about a process's MangoHud, as text: whether the
// library is mapped, which listening abstract sockets exist, which socket a
// descriptor link names. Portable; pure functions, any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::fps_monitor {

// /proc/PID/maps content: MangoHud's Vulkan layer or OpenGL library is mapped.
bool maps_mangohud(std::string_view maps);

// /proc/net/unix content: inode -> name (without the leading '@') of every
// listening stream socket in the abstract namespace.
std::map<std::uint64_t, std::string> listening_abstract_sockets(std::string_view net_unix);

// A /proc/PID/fd link target "socket:[INODE]": its inode.
std::optional<std::uint64_t> socket_inode(std::string_view link_target);

} // namespace lorvane::fps_monitor

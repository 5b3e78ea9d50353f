/*
 * Extracts facts about MangoHud from the text of /proc files that the caller has already read. The
 * inode is the common key: listening_abstract_sockets() maps inodes to socket names, and
 * socket_inode() gets the inode from a descriptor link, so the two together tell which listening
 * socket a process holds.
 */
#include "capture/mangohud/mangohud_probe.hpp"

#include <charconv>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

constexpr std::uint32_t accepting_connections = 0x10000; // __SO_ACCEPTCON in the Flags column
constexpr std::uint32_t stream_type = 1;

template <typename T> std::optional<T> number(std::string_view text, int base) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be a number: from_chars stops at the first foreign character, so "12x"
    // is refused here, as are empty and overflowing input.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The first `count` space-separated words of `line`, and what follows them.
std::vector<std::string_view> words(std::string_view line, std::size_t count, std::string_view& rest) {
    std::vector<std::string_view> out;
    while (out.size() < count) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        line.remove_prefix(start);
        const auto end = std::min(line.find(' '), line.size());
        out.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    // What follows is kept uncut, so a socket name with spaces survives; npos becomes the size and
    // leaves it empty.
    rest = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    return out;
}

} // namespace

bool maps_mangohud(std::string_view maps) {
    return maps.contains("/libMangoHud.so") || maps.contains("/libMangoHud_dlsym.so") ||
           maps.contains("/libMangoHud_opengl.so");
}

std::map<std::uint64_t, std::string> listening_abstract_sockets(std::string_view net_unix) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::map<std::uint64_t, std::string> sockets;
    while (!net_unix.empty()) {
        const std::size_t end = std::min(net_unix.find('\n'), net_unix.size());
        const std::string_view line = net_unix.substr(0, end);
        net_unix.remove_prefix(std::min(end + 1, net_unix.size()));
        std::string_view path;
        const auto fields = words(line, 7, path);
        // Also drops the heading line, whose last word is "Path", and sockets without a name.
        if (fields.size() < 7 || !path.starts_with('@')) {
            continue;
        }
        // Flags and type are hexadecimal, the inode decimal: "00010000" is 0x10000, the listening
        // bit.
        const auto flags = number<std::uint32_t>(fields[3], 16);
        const auto type = number<std::uint32_t>(fields[4], 16);
        const auto inode = number<std::uint64_t>(fields[6], 10);
        if (flags && type && inode && (*flags & accepting_connections) != 0 && *type == stream_type) {
            sockets.emplace(*inode, std::string(path.substr(1)));
        }
    }
    return sockets;
}

std::optional<std::uint64_t> socket_inode(std::string_view link_target) {
    constexpr std::string_view prefix = "socket:[";
    if (!link_target.starts_with(prefix) || !link_target.ends_with(']')) {
        return std::nullopt;
    }
    link_target.remove_prefix(prefix.size());
    link_target.remove_suffix(1);
    // "socket:[12345]" gives 12345; "socket:[]" leaves an empty text, which number() refuses.
    return number<std::uint64_t>(link_target, 10);
}

} // namespace lorvane::fps_monitor

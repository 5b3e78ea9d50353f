// Process snapshot on Windows: a Toolhelp snapshot for ids and executable
// names, and the full image path of each process that lets us open it.
#include "common/win32/handles.hpp"
#include "game_detect/process_snapshot.hpp"

#include <tlhelp32.h>

#include <array>

namespace lorvane::game_detect {
namespace {

std::optional<std::string> image_path(DWORD pid) {
    const win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        return std::nullopt; // other users' and protected processes
    }
    std::array<wchar_t, 32768> buffer{}; // the longest path Windows can report
    auto size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) {
        return std::nullopt;
    }
    return win32::narrow({buffer.data(), size});
}

} // namespace

std::vector<ProcessEntry> take_process_snapshot() {
    std::vector<ProcessEntry> processes;
    const win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return processes;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        processes.push_back({entry.th32ProcessID, win32::narrow({entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH)}),
                             entry.th32ProcessID == 0 ? std::nullopt : image_path(entry.th32ProcessID)});
    }
    return processes;
}

} // namespace lorvane::game_detect

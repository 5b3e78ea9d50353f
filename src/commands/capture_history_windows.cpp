// The mingw cross build has no SQLite: the history commands exist there
// and answer that the history is not available; captures are not saved.
#include "commands/capture_history.hpp"

namespace lorvane {
namespace {

constexpr std::string_view unavailable = "The capture history is not available in this build (no SQLite)";

} // namespace

namespace history {
struct HardwareSummary {};
class CaptureStore {};
} // namespace history

// The answers below are members because the SQLite build's answers use the store.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
CaptureHistory::CaptureHistory() = default;
CaptureHistory::CaptureHistory(Options options) : m_options(std::move(options)) {}
CaptureHistory::~CaptureHistory() = default;

void CaptureHistory::record(const fps_monitor::FinishedCapture&) noexcept {
    const std::scoped_lock lock(m_mutex);
    m_last = {std::nullopt, std::string(unavailable)};
}

LastSave CaptureHistory::last_save() const {
    const std::scoped_lock lock(m_mutex);
    return m_last;
}

void CaptureHistory::forget_last_save() {
    const std::scoped_lock lock(m_mutex);
    m_last = {};
}

std::expected<Json, std::string> CaptureHistory::list() {
    return std::unexpected(std::string(unavailable));
}

std::expected<Json, std::string> CaptureHistory::get(std::int64_t) {
    return std::unexpected(std::string(unavailable));
}

std::expected<void, std::string> CaptureHistory::remove(std::int64_t) {
    return std::unexpected(std::string(unavailable));
}

std::expected<std::filesystem::path, std::string>
CaptureHistory::export_csv(std::int64_t, const std::optional<std::filesystem::path>&) {
    return std::unexpected(std::string(unavailable));
}
// NOLINTEND(readability-convert-member-functions-to-static)

} // namespace lorvane

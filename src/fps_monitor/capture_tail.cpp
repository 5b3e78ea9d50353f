#include "fps_monitor/capture_tail.hpp"

namespace lorvane::fps_monitor {
namespace {

constexpr std::size_t read_size = std::size_t{64} * 1024;

} // namespace

CaptureTail::CaptureTail(std::filesystem::path path, std::string_view process_name)
    : m_path(std::move(path)), m_parser(process_name), m_buffer(read_size) {}

void CaptureTail::read_new_rows(std::vector<float>& frame_times) {
    const auto file = InputFile::open(m_path);
    if (!file) {
        return;
    }
    if (file->identity() != m_identity) {
        m_parser.reset();
        m_identity = file->identity();
    } else if (file->size() < m_parser.consumed()) {
        // Cut short in place: its writer goes on in the same layout, usually without a new header.
        m_parser.rewind();
    }
    // An unfinished last line is read again whole once its line feed is there.
    m_parser.drop_partial();
    std::uint64_t offset = m_parser.consumed();
    while (true) {
        const auto n = file->read_at(offset, m_buffer);
        // A failed read ends the pass; the next pass resumes at the last complete line.
        if (!n || *n == 0) {
            return;
        }
        m_parser.feed(std::string_view(m_buffer.data(), *n), frame_times);
        offset += *n;
    }
}

} // namespace lorvane::fps_monitor

#include "capture/capture_tail.hpp"

#include "common/log.hpp"

#include <exception>
#include <new>

namespace lorvane::fps_monitor {
namespace {

constexpr std::size_t read_size = std::size_t{64} * 1024;

} // namespace

CaptureTail::CaptureTail(std::filesystem::path path, std::string_view process_name)
    : m_path(std::move(path)), m_parser(process_name), m_buffer(read_size) {}

bool CaptureTail::read_new_rows(std::vector<float>& frame_times, const std::stop_token& stop) noexcept {
    // A failure here must never end the program: the capture keeps what it has.
    try {
        const bool more = read_pass(frame_times, stop);
        if (m_parser.long_lines() != m_long_lines_logged) {
            log::get(log::fps_monitor)
                .warn("capture file: skipped {} lines longer than {} bytes",
                      m_parser.long_lines() - m_long_lines_logged, max_line_bytes);
            m_long_lines_logged = m_parser.long_lines();
        }
        return more;
    } catch (const std::bad_alloc&) {
        m_failure = "out of memory while reading the capture file";
    } catch (const std::exception& e) {
        m_failure = std::string("reading the capture file failed: ") + e.what();
    } catch (...) {
        m_failure = "reading the capture file failed";
    }
    // Whatever the parser held of an unfinished line may be incomplete: read it again.
    m_parser.drop_partial();
    return false;
}

bool CaptureTail::read_pass(std::vector<float>& frame_times, const std::stop_token& stop) {
    const auto file = InputFile::open(m_path);
    if (!file) {
        return false;
    }
    if (file->identity() != m_identity) {
        m_parser.reset();
        m_identity = file->identity();
    } else if (file->size() < m_parser.fed()) {
        // Cut short in place: its writer goes on in the same layout, usually without a new header.
        m_parser.rewind();
    }
    std::uint64_t offset = m_parser.fed();
    const std::uint64_t end = offset + max_pass_bytes;
    while (offset < end) {
        if (stop.stop_requested()) {
            return true;
        }
        const auto n =
            file->read_at(offset, std::span(m_buffer).first(std::min<std::uint64_t>(read_size, end - offset)));
        // A failed read ends the pass; the next pass resumes where this one stopped.
        if (!n || *n == 0) {
            return false;
        }
        m_parser.feed(std::string_view(m_buffer.data(), *n), frame_times);
        offset += *n;
    }
    return true;
}

} // namespace lorvane::fps_monitor

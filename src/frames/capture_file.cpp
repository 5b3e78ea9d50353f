#include "frames/capture_file.hpp"

#include "frames/capture_parser.hpp"
#include "frames/csv_fields.hpp"
#include "frames/input_file.hpp"
#include "frames/mangohud_log.hpp"
#include "frames/portable_capture.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <numeric>
#include <system_error>

namespace lorvane::fps_monitor {
namespace {

// Small enough to stay in the core's cache between the copy and the parse.
constexpr std::size_t chunk_size = std::size_t{128} * 1024;
constexpr std::size_t max_line = std::size_t{1024} * 1024;
constexpr std::size_t head_lines = 64;

using Chunks = std::function<std::optional<std::string>(std::string_view)>;

CaptureKind detect_kind(std::string_view head) {
    if (head.starts_with(utf8_bom)) {
        head.remove_prefix(utf8_bom.size());
    }
    if (is_portable_start(head.substr(0, std::min(head.find('\n'), head.size())))) {
        return CaptureKind::portable;
    }
    for (std::size_t i = 0; i < head_lines && !head.empty(); ++i) {
        const std::size_t end = std::min(head.find('\n'), head.size());
        if (is_mangohud_log_start(head.substr(0, end))) {
            return CaptureKind::mangohud;
        }
        head.remove_prefix(std::min(end + 1, head.size()));
    }
    return CaptureKind::presentmon;
}

// The head's lines, each without its line ending, up to head_lines.
std::vector<std::string_view> head_lines_of(std::string_view head) {
    std::vector<std::string_view> lines;
    if (head.starts_with(utf8_bom)) {
        head.remove_prefix(utf8_bom.size());
    }
    while (!head.empty() && lines.size() < head_lines) {
        const std::size_t end = std::min(head.find('\n'), head.size());
        std::string_view line = head.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        head.remove_prefix(std::min(end + 1, head.size()));
    }
    return lines;
}

// "24683500" kB (MangoHud's ram) -> "23.5 GB", as the machine's summary writes it.
std::string ram_of_kib(std::string_view kib) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(kib.data(), kib.data() + kib.size(), value);
    if (error != std::errc{} || end != kib.data() + kib.size() || value == 0) {
        return std::string(kib);
    }
    constexpr double per_kib = 0x1p-20;
    return fmt::format("{:.1f} GB", std::round(static_cast<double>(value) * per_kib * 10.0) / 10.0);
}

// MangoHud's system-info line ("os,cpu,gpu,ram,kernel,driver,...", then the values) as
// the machine: the kernel goes with the system, the driver with the GPU.
MachineFacts mangohud_machine(std::string_view head) {
    const auto lines = head_lines_of(head);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with("os,cpu,gpu,")) {
            continue;
        }
        std::vector<std::string_view> names;
        std::vector<std::string_view> values;
        split_fields(lines[i], 32, names);
        split_fields(lines[i + 1], names.size(), values);
        const auto value = [&](std::string_view name) {
            const auto at = column_named(names, name);
            return at && *at < values.size() ? std::string(values[*at]) : std::string();
        };
        MachineFacts machine{.cpu = value("cpu"), .gpu = value("gpu"), .ram = value("ram"), .os = value("os")};
        if (!machine.ram.empty()) {
            machine.ram = ram_of_kib(machine.ram);
        }
        if (const auto kernel = value("kernel"); !kernel.empty()) {
            machine.os += (machine.os.empty() ? "kernel " : ", kernel ") + kernel;
        }
        if (const auto driver = value("driver"); !driver.empty() && !machine.gpu.empty()) {
            machine.gpu += " (driver " + driver + ")";
        }
        return machine;
    }
    return {};
}

// "2019-03-01" -> {2019, 3, 1}: three whole numbers apart by `separator`.
std::optional<std::array<int, 3>> three_numbers(std::string_view text, char separator) {
    std::array<int, 3> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t end = i + 1 < out.size() ? text.find(separator) : text.size();
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view part = text.substr(0, end);
        const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), out.at(i));
        if (error != std::errc{} || stop != part.data() + part.size()) {
            return std::nullopt;
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

// "2019-03-01" and "10:15:22" (local time, as CapFrameX writes them) to Unix ms.
std::optional<std::int64_t> local_ms(std::string_view date, std::string_view time) {
    const auto ymd = three_numbers(date, '-');
    const auto hms = three_numbers(time, ':');
    if (!ymd || !hms) {
        return std::nullopt;
    }
    const auto [year, month, day] = *ymd;
    const auto [hour, minute, second] = *hms;
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t secs = std::mktime(&tm);
    if (secs == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(secs) * 1000;
}

// CapFrameX's block of "//Key=Value" lines before PresentMon's header: the game, the
// machine, the comment and when it was recorded.
FileFacts header_block_facts(std::string_view head) {
    FileFacts facts;
    std::string date;
    std::string time;
    for (const auto line : head_lines_of(head)) {
        if (!line.starts_with("//")) {
            break;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(2, equals - 2);
        const std::string value(line.substr(equals + 1));
        const std::array<std::pair<std::string_view, std::string*>, 8> known = {{{"GameName", &facts.game},
                                                                                 {"Comment", &facts.note},
                                                                                 {"Processor", &facts.machine.cpu},
                                                                                 {"GraphicCard", &facts.machine.gpu},
                                                                                 {"SystemRam", &facts.machine.ram},
                                                                                 {"OS", &facts.machine.os},
                                                                                 {"CreationDate", &date},
                                                                                 {"CreationTime", &time}}};
        for (const auto& [name, to] : known) {
            if (key == name) {
                *to = value;
            }
        }
    }
    if (!date.empty()) {
        facts.started_at_ms = local_ms(date, time.empty() ? "00:00:00" : time);
    }
    return facts;
}

// Every piece of the file in order to `consume`, refusing binary data and
// endless lines; the first error (its own or the consumer's) ends the read.
std::optional<std::string> read_pieces(const InputFile& file, std::vector<char>& buffer, const Chunks& consume) {
    std::uint64_t offset = 0;
    std::size_t open_line = 0; // bytes since the last line feed
    // The file as it was when opened: one that keeps growing would never end.
    while (offset < file.size()) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), file.size() - offset));
        const auto n = file.read_at(offset, std::span(buffer.data(), want));
        if (!n) {
            return "it cannot be read (os error " + std::to_string(n.error()) + ")";
        }
        if (*n == 0) {
            return std::nullopt;
        }
        const std::string_view piece(buffer.data(), *n);
        if (std::memchr(piece.data(), '\0', piece.size()) != nullptr) {
            return std::string("it holds binary data, not text");
        }
        const std::size_t first_lf = std::min(piece.find('\n'), piece.size());
        if (open_line + first_lf > max_line) {
            return "it has a line longer than " + std::to_string(max_line / 1024) + " KiB";
        }
        const std::size_t last_lf = piece.rfind('\n');
        open_line = last_lf == std::string_view::npos ? open_line + piece.size() : piece.size() - last_lf - 1;
        if (auto error = consume(piece)) {
            return error;
        }
        offset += *n;
    }
    return std::nullopt;
}

// The Application column's distinct values (".exe" and letter case ignored), first spelling kept;
// an empty one is unnamed_process.
// Fed the file's pieces; holds only an unfinished last line.
class ApplicationList {
public:
    void feed(std::string_view piece) {
        while (true) {
            const std::size_t lf = piece.find('\n');
            if (lf == std::string_view::npos) {
                break;
            }
            if (m_partial.empty()) {
                line(piece.substr(0, lf));
            } else {
                m_partial.append(piece.substr(0, lf));
                line(m_partial);
                m_partial.clear();
            }
            piece.remove_prefix(lf + 1);
        }
        m_partial.append(piece);
    }
    void finish() { line(m_partial); }
    const std::map<std::string, std::string>& names() const { return m_names; }

private:
    void line(std::string_view text) {
        if (text.starts_with(utf8_bom)) {
            text.remove_prefix(utf8_bom.size());
        }
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        if (!m_column) {
            for (std::size_t i = 0;; ++i) {
                const std::size_t comma = text.find(',');
                if (comparable_process_name(text.substr(0, comma)) == "application") {
                    m_column = i;
                }
                if (comma == std::string_view::npos) {
                    return;
                }
                text.remove_prefix(comma + 1);
            }
        }
        // A row without a name is a process too: left out, its frames would go under another's name.
        const auto field = field_at(text, *m_column);
        if (!field || (text.empty() && field->empty())) {
            return;
        }
        const std::string_view name = process_of_application(*field);
        if ((m_names.empty() || name != m_last) && m_names.size() < max_names) {
            m_last = name;
            m_names.try_emplace(comparable_process_name(m_last), m_last);
        }
    }

    static constexpr std::size_t max_names = 64;
    std::optional<std::size_t> m_column;
    std::string m_partial;
    std::string m_last;
    std::map<std::string, std::string> m_names;
};

// Frames gathered in blocks of a fixed size, then joined once into a store of
// the exact size: a vector growing as it reads holds its old and its new store
// while it moves them (a 1 GiB file of one-byte rows peaked at 4.2 GB). Joined,
// the frames cost 4 bytes each and one block.
class FrameBlocks {
public:
    // `most`: how many frames the file can hold at all (a row takes two bytes
    // at least), so a small file reserves no whole block.
    explicit FrameBlocks(std::uint64_t most) : m_block(std::min<std::uint64_t>(block_frames, most)) {}

    // The block the next `room` frames go to without it growing.
    std::vector<float>& with_room(std::size_t room) {
        if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < room) {
            m_blocks.emplace_back().reserve(std::max(m_block, room));
        }
        return m_blocks.back();
    }

    std::vector<float> join() && {
        std::size_t total = 0;
        for (const auto& block : m_blocks) {
            total += block.size();
        }
        std::vector<float> out;
        out.reserve(total);
        for (auto& block : m_blocks) {
            out.insert(out.end(), block.begin(), block.end());
            block = std::vector<float>(); // back to the system as soon as copied
        }
        return out;
    }

private:
    // 64 MiB: above the allocator's largest threshold for mapping a block of its
    // own, so a block given back leaves the process at once.
    static constexpr std::size_t block_frames = std::size_t{16} * 1024 * 1024;
    std::size_t m_block;
    std::vector<std::vector<float>> m_blocks;
};

// The most frames `bytes` more bytes can complete: a row is a digit and a line feed at
// least, and a line held from the piece before may end in it.
std::size_t frames_within(std::size_t bytes) {
    return bytes / 2 + 2;
}

std::expected<FileFrames, std::string> read_presentmon(const InputFile& file, std::vector<char>& buffer,
                                                       const std::optional<std::string>& process) {
    CaptureParser parser(process.value_or(""));
    ApplicationList applications;
    SensorReader sensors(SensorReader::Format::presentmon, process.value_or(""));
    FileFrames out{.kind = CaptureKind::presentmon};
    FrameBlocks blocks(file.size() / 2 + 2);
    const auto error = read_pieces(file, buffer, [&](std::string_view piece) -> std::optional<std::string> {
        parser.feed(piece, blocks.with_room(frames_within(piece.size())));
        sensors.feed(piece);
        if (!process) {
            applications.feed(piece);
        }
        return std::nullopt;
    });
    if (error) {
        return std::unexpected(*error);
    }
    parser.feed("\n", blocks.with_room(frames_within(1))); // a last line without its line feed
    out.frame_times = std::move(blocks).join();
    applications.finish();
    sensors.finish();
    if (parser.layout() == FrameColumn::unknown) {
        return std::unexpected(std::string("it is neither a PresentMon capture (no MsBetweenPresents, FrameTime or "
                                           "CPUBusy/CPUWait header) nor a MangoHud log (no fps,frametime header)"));
    }
    if (!process && applications.names().size() > 1) {
        std::string list;
        for (const auto& [key, name] : applications.names()) {
            list += (list.empty() ? "" : ", ") + name;
        }
        return std::unexpected("it holds frames of several processes (" + list + "); choose one with --process NAME");
    }
    if (process) {
        out.process_name = *process;
    } else if (!applications.names().empty()) {
        out.process_name = applications.names().begin()->second;
    }
    out.duration_secs = std::accumulate(out.frame_times.begin(), out.frame_times.end(), 0.0) / 1000.0;
    out.sensors = sensors.take(out.duration_secs);
    return out;
}

std::expected<FileFrames, std::string> read_mangohud(const InputFile& file, std::vector<char>& buffer) {
    MangoHudLogReader reader;
    // Beside the frame reader, not inside it: the live capture reads frames only, and fast.
    SensorReader sensors(SensorReader::Format::mangohud);
    const auto error = read_pieces(file, buffer, [&reader, &sensors](std::string_view piece) {
        reader.feed(piece);
        sensors.feed(piece);
        return reader.error();
    });
    if (error) {
        return std::unexpected(*error);
    }
    reader.finish();
    sensors.finish();
    if (!reader.has_header()) {
        return std::unexpected(std::string("it looks like a MangoHud log but has no fps,frametime header"));
    }
    auto frames = reader.take_frames_in_ms();
    FileFrames out{
        .kind = CaptureKind::mangohud, .frame_times = std::move(frames.frame_times), .sampled = frames.sampled};
    // A log whose clock runs backwards (or is no number) says nothing of the span: the frames' own total does.
    const double total_secs = std::accumulate(out.frame_times.begin(), out.frame_times.end(), 0.0) / 1000.0;
    out.duration_secs = frames.duration_secs.value_or(total_secs);
    if (!(out.duration_secs >= 0) || !std::isfinite(out.duration_secs)) {
        out.duration_secs = total_secs;
    }
    out.sensors = sensors.take(out.duration_secs);
    return out;
}

std::expected<FileFrames, std::string> read_portable(const InputFile& file, std::vector<char>& buffer) {
    PortableReader reader(file.size());
    const auto error = read_pieces(file, buffer, [&reader](std::string_view piece) {
        reader.feed(piece);
        return reader.error();
    });
    if (error) {
        return std::unexpected(*error);
    }
    reader.finish();
    if (reader.error()) {
        return std::unexpected(*reader.error());
    }
    return reader.take();
}

std::expected<FileFrames, std::string> read_kind(CaptureKind kind, const InputFile& file, std::vector<char>& buffer,
                                                 const std::optional<std::string>& process) {
    switch (kind) {
    case CaptureKind::mangohud:
        return read_mangohud(file, buffer);
    case CaptureKind::portable:
        return read_portable(file, buffer);
    case CaptureKind::presentmon:
        break;
    }
    return read_presentmon(file, buffer, process);
}

} // namespace

std::string program_of_log_name(std::string_view file_name) {
    // <program>_YYYY-MM-DD_HH-MM-SS.csv
    constexpr std::size_t stamp = std::string_view("_2026-01-02_10-11-12.csv").size();
    if (file_name.size() <= stamp || file_name[file_name.size() - stamp] != '_') {
        return std::string(file_name.substr(0, file_name.rfind('.')));
    }
    return std::string(file_name.substr(0, file_name.size() - stamp));
}

std::expected<FileFrames, std::string> read_capture_file(const std::filesystem::path& path,
                                                         const std::optional<std::string>& process) {
    const auto fail = [&path](const std::string& why) { return std::unexpected(path.string() + ": " + why); };
    // The user named this file: a link they name is followed to what it names, which
    // is then opened as any file is (a regular file, without blocking).
    std::error_code ec;
    const auto target = std::filesystem::is_symlink(path, ec) ? std::filesystem::canonical(path, ec) : path;
    const auto file = ec ? nullptr : InputFile::open(target);
    if (!file) {
        return fail("it cannot be opened (missing, not a regular file, or not readable)");
    }
    if (file->size() == 0) {
        return fail("it is empty");
    }
    std::vector<char> buffer(chunk_size);
    const auto head = file->read_at(0, buffer);
    const std::string_view head_text(buffer.data(), head ? *head : 0);
    const auto kind = detect_kind(head_text);
    FileFacts facts;
    if (kind == CaptureKind::mangohud) {
        facts.machine = mangohud_machine(head_text);
    } else if (kind == CaptureKind::presentmon) {
        facts = header_block_facts(head_text);
    }
    auto frames = read_kind(kind, *file, buffer, process);
    if (!frames) {
        return fail(frames.error());
    }
    if (kind == CaptureKind::mangohud) {
        frames->process_name = process.value_or(program_of_log_name(path.filename().string()));
    }
    if (kind != CaptureKind::portable) {
        frames->facts = std::move(facts);
    } else if (process) {
        frames->process_name = *process;
    }
    if (frames->frame_times.empty()) {
        return fail(process ? "it holds no frames of " + *process : std::string("it holds no frames"));
    }
    return frames;
}

std::expected<FileFigures, std::string> analyze_capture_file(const std::filesystem::path& path,
                                                             const std::optional<std::string>& process) {
    auto frames = read_capture_file(path, process);
    if (!frames) {
        return std::unexpected(std::move(frames.error()));
    }
    return figures_of(*frames);
}

FileFigures figures_of(const FileFrames& frames) {
    FileFigures out{.stats = compute_fps_stats(frames.process_name, frames.frame_times, frames.duration_secs),
                    .figures = analysis::compute_frame_figures(frames.frame_times),
                    .sampled = frames.sampled,
                    .sensors = summarize_sensors(frames.sensors)};
    if (frames.facts.total_frames) {
        // Lorvane's own file keeps the count its capture gave (an estimate for a sampled log).
        out.stats.total_frames = *frames.facts.total_frames;
    }
    if (out.sampled) {
        // Rows at an interval leave the frames between them out: their rate over the log's
        // clock tells how many there were.
        constexpr double most = 1e18; // within the count's type, whatever the clock says
        const double estimate = std::round(out.stats.duration_secs * out.stats.avg_fps);
        out.stats.total_frames = estimate >= 1 ? static_cast<std::uint64_t>(std::min(estimate, most)) : 1;
    }
    return out;
}

Json to_json(const FileFigures& figures) {
    Json out = to_json(figures.stats);
    out["figures"] = analysis::to_json(figures.figures);
    if (figures.sampled) {
        out["sampled"] = {{"interval_ms", figures.sampled->interval_ms}, {"rows", figures.sampled->rows}};
        out["total_frames_estimated"] = true;
    }
    if (!figures.sensors.empty()) {
        Json sensors = Json::array();
        for (const auto& sensor : figures.sensors) {
            sensors.push_back(
                {{"key", sensor.key}, {"unit", sensor.unit}, {"average", sensor.average}, {"peak", sensor.peak}});
        }
        out["sensors"] = std::move(sensors);
    }
    return out;
}

} // namespace lorvane::fps_monitor

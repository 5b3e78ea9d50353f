/*
 * Reads a capture from its text form, fed in pieces of whatever size, and turns it into frame
 * times, sensor series and the facts about the capture. Lines go through one dispatcher whose
 * state moves forward only: the version line, then the metadata, then sensors with their points,
 * then the frames' header and its rows. Counts announced early are held and checked against what
 * follows, so a truncated capture is refused rather than returned short. The first error sticks
 * and stops the reading. Feed the bytes, call finish for the closing checks, and take the result
 * only if no error was set.
 */
#include "frames/portable_capture.hpp"

#include "frames/capture_parser.hpp"
#include "frames/csv_fields.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <initializer_list>
#include <utility>

namespace lorvane::fps_monitor {
namespace {

// A key or unit longer than this is no sensor of ours (the store keeps each in a length byte).
constexpr std::size_t max_sensor_text = 64;
// The shortest a frame row can be ("1,0,1,0" and its line feed) and a point (" 0:0").
constexpr std::uint64_t min_row_bytes = 8;
constexpr std::uint64_t min_point_bytes = 4;

// The whole text must be the number: "1.5x" leaves the end pointer short of the text's end and is
// refused, as is an empty text. from_chars also reads "inf" and "nan", hence the finite check.
std::optional<float> whole_float(std::string_view text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Digits only, from end to end. For an unsigned type from_chars takes no sign, so "-1" fails, and
// a number past 64 bits comes back as an error instead of wrapping.
std::optional<std::uint64_t> whole_count(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// A text field of the metadata: its value, "" when absent or null; nullopt for another type.
std::optional<std::string> text_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::string();
    }
    if (!found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Absent, not a number and not finite all give nullopt, so a caller can't tell them apart.
// Integers count as numbers here.
std::optional<double> number_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// Each of `fields` from `object` into its place; the key of the first that is not a text.
std::optional<const char*> read_texts(const Json& object,
                                      std::initializer_list<std::pair<const char*, std::string*>> fields) {
    // Stops at the first bad field; those before it are already written to their places.
    for (const auto& [key, to] : fields) {
        auto value = text_field(object, key);
        if (!value) {
            return key;
        }
        *to = std::move(*value);
    }
    return std::nullopt;
}

// The JSON parser marks only non-negative integers as unsigned, so -1 and 5.0 are both refused.
std::optional<std::uint64_t> count_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

} // namespace

bool is_portable_start(std::string_view first_line) {
    if (first_line.starts_with(utf8_bom)) {
        first_line.remove_prefix(utf8_bom.size());
    }
    return first_line.starts_with(portable_magic);
}

// The file size serves only to cap what is reserved for announced counts; it is not checked
// against the bytes fed.
PortableReader::PortableReader(std::uint64_t file_size) : m_file_size(file_size) {
    m_out.kind = CaptureKind::portable;
}

// Only the first failure is kept, so a caller may run on after a failed step without hiding the
// cause.
void PortableReader::fail(std::string why) {
    if (!m_error) {
        m_error = fmt::format("line {}: {}", m_line_number, why);
    }
}

void PortableReader::feed(std::string_view bytes) {
    if (m_error) {
        return;
    }
    // Returning false once an error is set asks for no further lines.
    feed_lines(m_partial, bytes, [this](std::string_view text) {
        line(text);
        return !m_error;
    });
}

// A last line without its line feed is still parsed, and the open sensor closed, before the totals
// are judged.
void PortableReader::finish() {
    if (!m_partial.empty() && !m_error) {
        line(m_partial);
        m_partial.clear();
    }
    if (m_error) {
        return;
    }
    close_sensor(); // a sensor cut short says so itself
    if (m_error) {
        return;
    }
    if (!m_have_meta) {
        m_error = "it has no \"# meta\" line (the capture's facts)";
    } else if (!m_have_header) {
        // Only too few frames can get this far, since frame_row refuses a row beyond the announced
        // count.
        m_error = fmt::format("it has no frames (no {} header): it is cut short", portable_frames_header);
    } else if (m_out.frame_times.size() != m_announced_frames) {
        m_error =
            fmt::format("it is cut short: {} frames announced, {} found", m_announced_frames, m_out.frame_times.size());
    }
}

void PortableReader::line(std::string_view text) {
    ++m_line_number;
    if (text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    if (m_line_number == 1) {
        if (text.starts_with(utf8_bom)) {
            text.remove_prefix(utf8_bom.size());
        }
        // A magic followed by anything but digits gives no version and is reported like a missing
        // magic.
        const auto version =
            text.starts_with(portable_magic) ? whole_count(text.substr(portable_magic.size())) : std::nullopt;
        if (!version) {
            fail(fmt::format("it does not start with \"{}{}\"", portable_magic, portable_version));
        } else if (*version != portable_version) {
            fail(fmt::format("it was written in a later version of the format ({}); this Lorvane reads version {}",
                             *version, portable_version));
        }
        return;
    }
    // Once the header is read there is no way back: a "#" line down here is taken as a frame row
    // and fails on its number.
    if (m_have_header) {
        if (!text.empty()) {
            frame_row(text);
        }
        return;
    }
    if (text.starts_with(portable_meta_prefix)) {
        meta_line(text.substr(portable_meta_prefix.size()));
    } else if (text.starts_with(portable_sensor_prefix)) {
        sensor_line(text.substr(portable_sensor_prefix.size()));
    } else if (text.starts_with(portable_points_prefix)) {
        points_line(text.substr(portable_points_prefix.size()));
    } else if (text == portable_frames_header) {
        // No further sensor line will come to close the last sensor, so the header does it.
        close_sensor();
        if (!m_have_meta) {
            fail("the frames come before the \"# meta\" line");
            return;
        }
        m_have_header = true;
        // A hostile count reserves no more than the file's rows could fill.
        m_out.frame_times.reserve(
            static_cast<std::size_t>(std::min(m_announced_frames, m_file_size / min_row_bytes + 1)));
    } else if (!text.empty() && !text.starts_with('#')) {
        // Other comment lines are a later version's additions and are passed over.
        fail("expected a \"# \" line or the frames' header " + std::string(portable_frames_header));
    }
}

void PortableReader::meta_line(std::string_view text) {
    if (m_have_meta) {
        fail("a second \"# meta\" line");
        return;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
    const Json meta = Json::parse(text, nullptr, false);
    if (meta.is_discarded() || !meta.is_object()) {
        fail("the \"# meta\" line is not a JSON object");
        return;
    }
    auto& facts = m_out.facts;
    if (const auto bad = read_texts(meta, {{"name", &facts.name},
                                           {"note", &facts.note},
                                           {"game", &facts.game},
                                           {"process", &m_out.process_name},
                                           {"source", &facts.source},
                                           {"source_version", &facts.source_version}})) {
        fail(fmt::format(R"(the meta's "{}" is not a text)", *bad));
        return;
    }
    // The machine is optional and ignored when it is not an object, but a field inside it of the
    // wrong type fails the capture.
    const auto machine = meta.find("machine");
    if (machine != meta.end() && machine->is_object()) {
        auto& m = facts.machine;
        if (const auto bad = read_texts(*machine, {{"cpu", &m.cpu}, {"gpu", &m.gpu}, {"ram", &m.ram}, {"os", &m.os}})) {
            fail(fmt::format(R"(the meta's machine "{}" is not a text)", *bad));
            return;
        }
    }
    if (const auto warnings = meta.find("warnings"); warnings != meta.end() && warnings->is_array()) {
        for (const auto& warning : *warnings) {
            if (warning.is_string()) {
                facts.warnings.push_back(warning.get<std::string>());
            }
        }
    }
    if (const auto started = meta.find("started_at_ms"); started != meta.end() && started->is_number_integer()) {
        facts.started_at_ms = started->get<std::int64_t>();
    }
    const auto frames = count_field(meta, "frames");
    const auto duration = number_field(meta, "duration_secs");
    if (!frames || *frames == 0) {
        fail("the meta's \"frames\" (the number of frames) is missing or not a count from 1");
        return;
    }
    if (!duration || *duration < 0) {
        fail("the meta's \"duration_secs\" is missing or not a duration");
        return;
    }
    // Set only after every required field has passed, so m_have_meta also vouches for the frame
    // count and the duration.
    m_announced_frames = *frames;
    m_duration_secs = duration;
    facts.total_frames = count_field(meta, "total_frames");
    m_have_meta = true;
}

// Runs when the next sensor, the frames' header or the end of input shows that no more points will
// come. As points_line refuses extras, a mismatch means missing points: 5 announced, 3 held.
void PortableReader::close_sensor() {
    if (!m_sensor) {
        return;
    }
    if (m_sensor->points.size() != m_announced_points) {
        fail(fmt::format("the sensor {} announced {} points and holds {}", m_sensor->key, m_announced_points,
                         m_sensor->points.size()));
        return;
    }
    m_out.sensors.push_back(std::move(*m_sensor));
    // A moved-from optional still holds a value; without the reset the next call would check the
    // emptied sensor again.
    m_sensor.reset();
}

void PortableReader::sensor_line(std::string_view text) {
    close_sensor();
    if (!m_have_meta) {
        fail("a sensor comes before the \"# meta\" line");
        return;
    }
    const Json sensor = Json::parse(text, nullptr, false);
    if (sensor.is_discarded() || !sensor.is_object()) {
        fail("the \"# sensor\" line is not a JSON object");
        return;
    }
    // An absent field reads as "", which the check below refuses for the key but lets through for
    // the unit. nullopt means a value of another type.
    const auto key = text_field(sensor, "key");
    const auto unit = text_field(sensor, "unit");
    const auto average = number_field(sensor, "average");
    const auto peak = number_field(sensor, "peak");
    const auto secs = number_field(sensor, "secs");
    const auto points = count_field(sensor, "points");
    if (!key || key->empty() || key->size() > max_sensor_text || !unit || unit->size() > max_sensor_text) {
        fail(fmt::format(R"(a sensor needs a "key" and a "unit" of at most {} bytes)", max_sensor_text));
        return;
    }
    if (!average || !peak || !secs || *secs < 0 || !points) {
        fail("the sensor " + *key + R"( lacks its "average", "peak", "secs" or "points")");
        return;
    }
    m_sensor = SensorSeries{.key = *key, .unit = *unit, .average = *average, .peak = *peak, .secs = *secs};
    m_announced_points = *points;
    // The announced count is capped by what the file could hold: a 4000-byte file reserves at most
    // 4000 / 4 + 1 = 1001 points.
    m_sensor->points.reserve(static_cast<std::size_t>(std::min(*points, m_file_size / min_point_bytes + 1)));
}

// Adds to the open sensor, so its points may be spread over several lines. "0:45 1.5:47" gives 45
// at 0 s and 47 at 1.5 s.
void PortableReader::points_line(std::string_view text) {
    if (!m_sensor) {
        fail("points without a \"# sensor\" line before them");
        return;
    }
    auto& points = m_sensor->points;
    while (!text.empty()) {
        // Without another space, find returns npos and the minimum makes the point run to the end
        // of the text. The minimum below likewise keeps the prefix within the text, where space +
        // 1 would be one too many.
        const std::size_t space = std::min(text.find(' '), text.size());
        const std::string_view point = text.substr(0, space);
        text.remove_prefix(std::min(space + 1, text.size()));
        if (point.empty()) {
            continue;
        }
        const std::size_t colon = point.find(':');
        const auto secs = colon == std::string_view::npos ? std::nullopt : whole_float(point.substr(0, colon));
        const auto value = colon == std::string_view::npos ? std::nullopt : whole_float(point.substr(colon + 1));
        // Only the time must not be negative; the value may be.
        if (!secs || !value || *secs < 0) {
            fail(fmt::format("the sensor {}'s point \"{}\" is not SECONDS:VALUE", m_sensor->key,
                             point.substr(0, std::min<std::size_t>(point.size(), 40))));
            return;
        }
        // Equal times pass; only a step backwards is refused.
        if (!points.empty() && *secs < points.back().secs) {
            fail(fmt::format("the sensor {}'s points go back in time", m_sensor->key));
            return;
        }
        // Tested before the point is stored, so a series never grows past its announced count.
        if (points.size() == m_announced_points) {
            fail(fmt::format("the sensor {} holds more than the {} points it announced", m_sensor->key,
                             m_announced_points));
            return;
        }
        points.push_back({*secs, *value});
    }
}

// Only the first and third fields are read. Numbers must run 1, 2, 3 without a gap: with two
// frames held, "3,0,16.6,0" adds 16.6 ms, while a row numbered 2 or 4 is refused, which catches
// lost and repeated rows.
void PortableReader::frame_row(std::string_view row) {
    const auto number = field_at(row, 0);
    const auto time = field_at(row, 2);
    const auto count = number ? whole_count(*number) : std::nullopt;
    const auto ms = time ? whole_float(*time) : std::nullopt;
    if (!count || *count != m_out.frame_times.size() + 1) {
        fail(fmt::format("expected frame {} here", m_out.frame_times.size() + 1));
        return;
    }
    if (!ms || !(*ms > 0) || *ms > max_frame_ms) {
        fail(fmt::format("frame {}'s frame time is not a number of milliseconds in (0, {}]", *count,
                         static_cast<double>(max_frame_ms)));
        return;
    }
    if (m_out.frame_times.size() == m_announced_frames) {
        fail(fmt::format("more frames than the {} announced", m_announced_frames));
        return;
    }
    m_out.frame_times.push_back(*ms);
}

// Moves the result out, so it is for one call, after finish, whose check still needs the frames in
// place.
FileFrames PortableReader::take() {
    m_out.duration_secs = m_duration_secs.value_or(0);
    return std::move(m_out);
}

} // namespace lorvane::fps_monitor

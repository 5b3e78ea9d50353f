/*
 * Builds the JSON answers for a capture, from its summary alone or from the whole recording. The
 * overload for a whole capture starts from the summary's object and adds what is drawn from the
 * frames and sensors. Nothing is written back to the capture.
 */
#include "history/history.hpp"

#include "analysis/chart_series.hpp"
#include "analysis/frame_figures.hpp"
#include "analysis/frame_shape.hpp"

namespace lorvane::history {

Json to_json(const HardwareSummary& hardware) {
    return Json{{"cpu", hardware.cpu}, {"gpu", hardware.gpu}, {"ram", hardware.ram}, {"os", hardware.os}};
}

// The stats are lifted to the same level as the summary's own fields, so only the hardware is a
// nested object. An empty label or note is written as null, not as an empty string.
Json to_json(const CaptureSummary& summary) {
    const auto& s = summary.stats;
    return Json{
        {"id", summary.id},
        {"game_name", summary.game_name},
        {"process_name", s.process_name},
        {"source", summary.source},
        {"started_at_ms", summary.started_at_ms},
        {"duration_secs", s.duration_secs},
        {"avg_fps", s.avg_fps},
        {"fps_1_low", s.fps_1_low},
        {"fps_01_low", s.fps_01_low},
        {"max_fps", s.max_fps},
        {"min_fps", s.min_fps},
        {"total_frames", s.total_frames},
        {"hardware", to_json(summary.hardware)},
        {"warnings", summary.warnings},
        {"label", summary.label.empty() ? Json(nullptr) : Json(summary.label)},
        {"note", summary.note.empty() ? Json(nullptr) : Json(summary.note)},
    };
}

Json to_json(const Capture& capture) {
    Json out = to_json(capture.summary);
    // The keys the answer had before warnings were kept come first, in their order.
    Json warnings = std::move(out["warnings"]);
    Json label = std::move(out["label"]);
    Json note = std::move(out["note"]);
    // Moving a value out leaves its key in place. Without the erase, the assignments at the end
    // would refill the old positions instead of adding the keys last.
    out.erase("warnings");
    out.erase("label");
    out.erase("note");
    out["chart"] = to_json(reduce_for_chart(capture.frame_times, chart_buckets));
    out["shape"] = analysis::to_json(analysis::frame_shape(capture.frame_times));
    // Figures kept with the capture win; they are computed from the frames only when it has none.
    out["figures"] =
        analysis::to_json(capture.figures ? *capture.figures : analysis::compute_frame_figures(capture.frame_times));
    // A point a step of the frame-time chart's width is as much as it can draw.
    constexpr std::size_t sensor_steps = 600;
    Json sensors = Json::array();
    for (const auto& series : capture.sensors) {
        // An absent series gets no entry at all, so the array may end up empty but is still
        // written.
        if (series.absent()) {
            continue;
        }
        Json points = Json::array();
        for (const auto& point : fps_monitor::chart_points(series, capture.summary.stats.duration_secs, sensor_steps)) {
            points.push_back(Json::array({point.secs, point.value}));
        }
        sensors.push_back(Json{{"key", series.key},
                               {"unit", series.unit},
                               {"average", series.average},
                               {"peak", series.peak},
                               {"points", std::move(points)}});
    }
    out["sensors"] = std::move(sensors);
    out["warnings"] = std::move(warnings);
    out["label"] = std::move(label);
    out["note"] = std::move(note);
    return out;
}

} // namespace lorvane::history

// Fills the history of $XDG_DATA_HOME with real captures read from capture
// files, saved as a finished capture is (the machine detected, the game named
// by the catalogue), so that a report test starts from what a user has.
// usage: report_seed FILE [label=NAME]... [set=NAME|ID,ID,-ID...]   (each file
// one capture, ids from 1; a label= after a file names that capture; a set=
// saves those captures as a set of passes, a minus leaving that pass out)
#include "commands/capture_history.hpp"
#include "frames/capture_file.hpp"
#include "history/pass_sets.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace lorvane;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    CaptureHistory history;
    // Started a minute apart, an hour ago, as one sitting's runs are.
    auto started = std::chrono::system_clock::now() - std::chrono::hours(1);
    std::int64_t id = 0;
    for (const std::string_view arg : args) {
        if (arg.starts_with("set=")) {
            const auto bar = arg.find('|');
            history::PassSetRecord set{
                .name = std::string(arg.substr(4, bar - 4)),
                .game_name = "vkcube",
                .process_name = "vkcube",
                .created_at_ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count()};
            for (auto rest = arg.substr(bar + 1); !rest.empty();) {
                const auto comma = rest.find(',');
                const std::string number(rest.substr(0, comma));
                const std::int64_t pass = std::stoll(number);
                set.capture_ids.push_back(pass < 0 ? -pass : pass);
                set.excluded.push_back(pass < 0);
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
            set.plan = {.passes = static_cast<int>(set.capture_ids.size()), .pass_secs = 10, .delay_secs = 5};
            const auto saved = history.save_set(set);
            if (!saved) {
                std::fprintf(stderr, "%s\n", saved.error().c_str());
                return 1;
            }
            std::printf("set %lld\n", static_cast<long long>(*saved));
            continue;
        }
        if (arg.starts_with("label=")) {
            if (auto renamed = history.rename(id, arg.substr(6)); !renamed) {
                std::fprintf(stderr, "%s\n", renamed.error().c_str());
                return 1;
            }
            continue;
        }
        auto frames = fps_monitor::read_capture_file(std::string(arg), std::nullopt);
        if (!frames) {
            std::fprintf(stderr, "%s\n", frames.error().c_str());
            return 1;
        }
        fps_monitor::FinishedCapture done;
        done.stats = fps_monitor::compute_fps_stats(frames->process_name, frames->frame_times, frames->duration_secs);
        done.figures = analysis::compute_frame_figures(frames->frame_times);
        done.frame_times = std::move(frames->frame_times);
        done.source = frames->kind == fps_monitor::CaptureKind::mangohud ? "MangoHud" : "PresentMon";
        done.started_at = started;
        done.sensors = std::move(frames->sensors);
        started += std::chrono::minutes(1);
        history.record(done);
        const auto saved = history.last_save();
        if (!saved.id) {
            std::fprintf(stderr, "%s\n", saved.error.value_or("not saved").c_str());
            return 1;
        }
        id = *saved.id;
        std::printf("%lld\n", static_cast<long long>(id));
    }
    return 0;
}

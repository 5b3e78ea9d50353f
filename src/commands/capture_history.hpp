// The capture history as the commands use it: the store, opened for each
// operation and closed after it (no file stays open between commands), and
// the outcome of the last save. Finished captures are recorded from the
// thread that stops them; the history commands read from the commands'
// lane. Every use opens a connection of its own, so a list or a read never
// waits for a save; only the process's first open (which checks the file's
// integrity and may move a damaged one aside) is waited for.
#pragma once

#include "capture/capturer.hpp"
#include "common/json.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

namespace history {
class CaptureStore;
struct HardwareSummary;
struct PassSetRecord;
struct RunPlan;
enum class StoreUse;
} // namespace history

// One item of a report: a capture, or a set of passes (its own report alone,
// its kept passes' frames pooled in a comparison).
struct ReportItem {
    std::int64_t id = 0;
    bool set = false;
    bool operator==(const ReportItem&) const = default;
};

// The outcome of saving the last finished capture, and its warnings (why
// frames may be missing).
struct LastSave {
    std::optional<std::int64_t> id;
    std::optional<std::string> error;
    std::vector<std::string> warnings;
};

class CaptureHistory {
public:
    // Where the store lives (the platform's data folder unless a test says
    // otherwise) and how the machine is summarised (detected once, by
    // prepare() or else the first save, unless given).
    struct Options {
        std::function<std::expected<std::filesystem::path, std::string>()> database_path;
        std::function<history::HardwareSummary()> hardware;
    };
    CaptureHistory();
    explicit CaptureHistory(Options options);
    ~CaptureHistory();
    CaptureHistory(const CaptureHistory&) = delete;
    CaptureHistory& operator=(const CaptureHistory&) = delete;

    // Saves a finished capture with its warnings; failures are logged and
    // kept for last_save(). A capture without frames is not saved: its error
    // says why there are none.
    void record(const fps_monitor::FinishedCapture& finished) noexcept;
    LastSave last_save() const;
    // A new capture begins: the last outcome no longer describes it.
    void forget_last_save();
    // Summarises the machine now, if not yet, so that a save later (the stop,
    // or the window closing on its own thread) only writes. Call as a capture
    // starts, from the thread that starts it.
    void prepare() noexcept;

    // The command answers: JSON values or error texts.
    std::expected<Json, std::string> list();
    std::expected<Json, std::string> get(std::int64_t id);
    std::expected<void, std::string> remove(std::int64_t id);
    // Gives the capture a name (empty: none) and answers the name kept, or null.
    std::expected<Json, std::string> rename(std::int64_t id, std::string_view name);
    // Sets the capture's note (empty: none) and answers the note kept, or null.
    std::expected<Json, std::string> set_note(std::int64_t id, std::string_view note);
    // Writes the CSV into the download folder (or to `file` when given) and
    // answers the path written.
    std::expected<std::filesystem::path, std::string> export_csv(std::int64_t id,
                                                                 const std::optional<std::filesystem::path>& file);
    // Writes the capture as Lorvane's capture file (docs/CAPTURE-FORMAT.md) to `file`,
    // over an existing file only when `replace`, never through a link; without
    // `file` into the download folder under a free name. Answers the path written.
    std::expected<std::filesystem::path, std::string>
    save_file(std::int64_t id, const std::optional<std::filesystem::path>& file, bool replace);
    // Adds a capture file (anything `analyze` reads) to the history with its sensors
    // and what it says of the run; `process` as for analyze, `name` the capture's name
    // (else the file's). Answers the new capture's id.
    std::expected<std::int64_t, std::string> import_file(const std::filesystem::path& path,
                                                         const std::optional<std::string>& process,
                                                         const std::optional<std::string>& name);

    // Sets of passes (capture_sets.cpp). A new set of saved captures, its id.
    std::expected<std::int64_t, std::string> save_set(const history::PassSetRecord& set);
    // The passes of a run, saved, as a set named `name` (may be empty) of the game of the
    // first; answers it as get_set does.
    std::expected<Json, std::string> save_run(const std::string& process_name, std::string_view name,
                                              const history::RunPlan& plan, const std::vector<std::int64_t>& ids);
    std::expected<Json, std::string> list_sets();
    // The set with each pass's summary, whether it strays, and the figures across
    // its kept passes (analysis/pass_set.hpp).
    std::expected<Json, std::string> get_set(std::int64_t id);
    // The set as get_capture answers a capture: its kept passes' frames pooled
    // (history::pooled_capture), with "set_id", "passes" and "kept".
    std::expected<Json, std::string> get_set_capture(std::int64_t id);
    // `pass` counts from 1; answers the set as get_set does.
    std::expected<Json, std::string> exclude_pass(std::int64_t id, int pass, bool excluded);
    std::expected<Json, std::string> set_outlier_pct(std::int64_t id, double pct);
    // Writes the report of `items` (1 to report::max_report_captures, each
    // once; the first is a comparison's baseline; a set alone gets a set's
    // report) into the download folder, or to `file` when given (never
    // replacing a file there), and answers the path written.
    std::expected<std::filesystem::path, std::string> save_report(std::span<const ReportItem> items,
                                                                  const std::optional<std::filesystem::path>& file);

private:
    std::expected<std::unique_ptr<history::CaptureStore>, std::string> open_store(history::StoreUse use);
    bool checked() const;
    history::HardwareSummary hardware();

    Options m_options;
    std::mutex m_check_mutex;   // held by the first open, which checks the file
    mutable std::mutex m_mutex; // the members below; never held while the store or the machine is read
    bool m_checked = false;     // the file passed its integrity check in this process
    std::unique_ptr<history::HardwareSummary> m_hardware;
    LastSave m_last;
};

} // namespace lorvane

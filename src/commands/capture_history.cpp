/*
 * Turns finished captures, imported files and the history commands into operations on the store,
 * and hands the results back as JSON, paths or error texts. An operation that needs the store gets
 * it from open_store, and the connection closes when its owner goes out of scope or is reset; the
 * methods that write files let it go first. record leaves its outcome in m_last, where last_save
 * finds it. m_mutex guards that outcome, the checked flag and the cached machine summary, while
 * m_check_mutex makes uses take turns until the first check is done. Errors travel up as
 * std::expected values, except in record and prepare, which are noexcept and log what they catch.
 */
#include "commands/capture_history.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "frames/capture_file.hpp"
#include "game_detect/catalogue.hpp"
#include "hardware/hardware.hpp"
#include "history/export_csv.hpp"
#include "history/paths.hpp"
#include "history/portable_file.hpp"
#include "history/store.hpp"
#include "lorvane/version.hpp"
#include "report/report.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace lorvane {
namespace {

// "12.3 GB" with one decimal, as the hardware cards write it.
std::string gigabytes(double value) {
    return fmt::format("{:.1f} GB", value);
}

// Joins the graphics cards into one text: "A" and "B" give "A + B", one card stands alone, and
// none leaves the text empty.
history::HardwareSummary detect_summary() {
    const auto info = hardware::detect_hardware();
    std::string gpus;
    for (const auto& gpu : info.gpus) {
        gpus += (gpus.empty() ? "" : " + ") + gpu.name;
    }
    return {info.cpu.name, gpus, gigabytes(info.ram.total_gb), info.os};
}

// The catalogue's title for a known executable, else the process name.
std::string game_name_of(const std::string& process_name) {
    // Held in a local so that find and end speak of the same map and the iterator stays valid
    // until the title is copied out. The lookup uses the lower-cased name, while an unknown
    // process keeps its own spelling.
    const auto catalogue = game_detect::known_games();
    const auto known = catalogue.find(to_lower(process_name));
    return known != catalogue.end() ? known->second.game_name : process_name;
}

} // namespace

CaptureHistory::CaptureHistory() : CaptureHistory(Options{}) {}

// Fills in whichever function the caller left empty, so a test can replace one and keep the other;
// calling an empty std::function would throw. Nothing is opened or detected here: both functions
// run at first need.
CaptureHistory::CaptureHistory(Options options) : m_options(std::move(options)) {
    if (!m_options.database_path) {
        m_options.database_path = history::database_path;
    }
    if (!m_options.hardware) {
        m_options.hardware = detect_summary;
    }
}

// Defined here because m_hardware points to a type the header only forward-declares, and deleting
// it needs the full type.
CaptureHistory::~CaptureHistory() = default;

// The lock ends with the call, so a false may be out of date by the time it is used. A true stays
// true, since m_checked is never set back. That is why open_store asks again after taking
// m_check_mutex.
bool CaptureHistory::checked() const {
    const std::scoped_lock lock(m_mutex);
    return m_checked;
}

// Gives the caller a connection it owns, or the error text. The store comes back behind a pointer
// because the header knows CaptureStore by declaration only.
std::expected<std::unique_ptr<history::CaptureStore>, std::string> CaptureHistory::open_store(history::StoreUse use) {
    const auto path = m_options.database_path();
    if (!path) {
        return std::unexpected(path.error());
    }
    // Once checked, every use opens a connection of its own and waits for no
    // other (the file's write-ahead log lets reads run beside a save). Until
    // then uses wait for the one check, which may move a damaged file aside.
    std::unique_lock<std::mutex> checking;
    if (!checked()) {
        checking = std::unique_lock(m_check_mutex);
    }
    // Asked a second time, now possibly behind m_check_mutex. If two threads arrive together, the
    // second waits, then finds the flag set by the first and opens without a check. The lock lives
    // until the return, so it covers the open itself and the setting of the flag.
    const bool check = !checked();
    auto opened = history::CaptureStore::open(*path, check, use);
    if (!opened) {
        log::get(log::history).error("{}", opened.error());
        return std::unexpected(std::move(opened.error()));
    }
    if (check && !opened->read_only()) {
        // A read-only look checked nothing; the next writer checks.
        const std::scoped_lock lock(m_mutex);
        m_checked = true;
    }
    return std::make_unique<history::CaptureStore>(std::move(*opened));
}

// Answers the cached summary, or detects it and caches it. If detection throws, nothing is cached
// and the next call tries again.
history::HardwareSummary CaptureHistory::hardware() {
    {
        const std::scoped_lock lock(m_mutex);
        if (m_hardware) {
            return *m_hardware;
        }
    }
    // Detection takes a while (and on Windows needs COM on this thread): off the lock.
    auto detected = std::make_unique<history::HardwareSummary>(m_options.hardware());
    // Two threads may both have detected in the meantime. The first to get here stores its result
    // and the other's is dropped, so both return the same summary.
    const std::scoped_lock lock(m_mutex);
    if (!m_hardware) {
        m_hardware = std::move(detected);
    }
    return *m_hardware;
}

// The summary itself is thrown away: filling the cache is the point. A failure here is not final,
// as record calls hardware() again.
void CaptureHistory::prepare() noexcept {
    try {
        (void)hardware();
    } catch (const std::exception& e) {
        log::get(log::history).error("Cannot summarise the machine: {}", e.what());
    }
}

void CaptureHistory::record(const fps_monitor::FinishedCapture& finished) noexcept {
    // The outcome replaces the last one whole, once known: a reader sees the
    // previous outcome or this one, never a save half done.
    LastSave last{std::nullopt, std::nullopt, finished.warnings};
    // Moves the outcome out of last, so it must run once, at the very end of a path: just before
    // the early return, or after the try block for the other paths, a caught exception included.
    const auto keep = [this, &last] {
        const std::scoped_lock lock(m_mutex);
        m_last = std::move(last);
    };
    try {
        // A capture without frames ends here, before the machine is summarised or a connection
        // opened. Its error text is kept beside the warnings already in last.
        if (finished.frame_times.empty()) {
            last.error = fps_monitor::no_frames_text(finished);
            log::get(log::history).info("capture of {} not saved: {}", finished.stats.process_name, *last.error);
            keep();
            return;
        }
        history::Capture capture;
        capture.summary.game_name = game_name_of(finished.stats.process_name);
        capture.summary.source = finished.source;
        capture.summary.started_at_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(finished.started_at.time_since_epoch()).count();
        capture.summary.stats = finished.stats;
        // Comes from the cache if prepare() has run; otherwise the detection happens here, on the
        // thread that records.
        capture.summary.hardware = hardware();
        capture.summary.warnings = finished.warnings;
        capture.frame_times = finished.frame_times;
        capture.figures = finished.figures;
        capture.sensors = finished.sensors;
        // Opened once the capture is complete, so a slow detection above never holds a connection,
        // or the check other uses wait for.
        auto store = open_store(history::StoreUse::write);
        // A failed open is turned into the same type as a failed save, so the branches below
        // handle both alike.
        auto saved = store ? (*store)->save(capture) : std::unexpected(store.error());
        if (saved) {
            last.id = *saved;
        } else {
            last.error = saved.error();
        }
        if (saved) {
            log::get(log::history)
                .info("capture {} of {} saved ({} frames)", *saved, finished.stats.process_name,
                      capture.frame_times.size());
        } else {
            log::get(log::history).error("{}", saved.error());
        }
    } catch (const std::exception& e) {
        log::get(log::history).error("Cannot save the capture: {}", e.what());
        last.error = std::string("Cannot save the capture: ") + e.what();
    }
    keep();
}

// Returns a copy made under the lock, so the caller can read it while a later record() replaces
// m_last.
LastSave CaptureHistory::last_save() const {
    const std::scoped_lock lock(m_mutex);
    return m_last;
}

void CaptureHistory::forget_last_save() {
    const std::scoped_lock lock(m_mutex);
    m_last = {};
}

std::expected<Json, std::string> CaptureHistory::list() {
    auto store = open_store(history::StoreUse::read);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto captures = (*store)->list();
    if (!captures) {
        return std::unexpected(std::move(captures.error()));
    }
    // Starts as an array, so an empty history answers [] and not null.
    Json out = Json::array();
    for (const auto& capture : *captures) {
        out.push_back(history::to_json(capture));
    }
    return out;
}

std::expected<Json, std::string> CaptureHistory::get(std::int64_t id) {
    auto store = open_store(history::StoreUse::read);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto capture = (*store)->get(id);
    if (!capture) {
        return std::unexpected(std::move(capture.error()));
    }
    return history::to_json(*capture);
}

std::expected<void, std::string> CaptureHistory::remove(std::int64_t id) {
    auto store = open_store(history::StoreUse::write);
    if (!store) {
        return std::unexpected(store.error());
    }
    return (*store)->remove(id);
}

// The name goes through label_of before the store is opened, so a refused name never touches the
// database. What is stored and answered is the text label_of returned, not the raw argument.
std::expected<Json, std::string> CaptureHistory::rename(std::int64_t id, std::string_view name) {
    auto label = history::label_of(name);
    if (!label) {
        return std::unexpected(std::move(label.error()));
    }
    auto store = open_store(history::StoreUse::write);
    if (!store) {
        return std::unexpected(store.error());
    }
    if (auto renamed = (*store)->rename(id, *label); !renamed) {
        return std::unexpected(std::move(renamed.error()));
    }
    return label->empty() ? Json(nullptr) : Json(*label);
}

// Works as rename does, with note_of deciding what is kept: the check comes first, and an empty
// note is answered as null.
std::expected<Json, std::string> CaptureHistory::set_note(std::int64_t id, std::string_view note) {
    auto kept = history::note_of(note);
    if (!kept) {
        return std::unexpected(std::move(kept.error()));
    }
    auto store = open_store(history::StoreUse::write);
    if (!store) {
        return std::unexpected(store.error());
    }
    if (auto done = (*store)->set_note(id, *kept); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return kept->empty() ? Json(nullptr) : Json(*kept);
}

std::expected<std::filesystem::path, std::string>
CaptureHistory::save_file(std::int64_t id, const std::optional<std::filesystem::path>& file, bool replace) {
    std::string text;
    std::string name;
    {
        // The inner block ends the connection once text and name are filled, so a slow or failing
        // write to disk does not keep the store open.
        auto store = open_store(history::StoreUse::read);
        if (!store) {
            return std::unexpected(store.error());
        }
        auto loaded = (*store)->get(id);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        text = history::portable_capture_text(*loaded);
        // The name has to end in ".csv": further down ".capture" is inserted four characters
        // before its end. For "x.csv", of five characters, that is position 1, which gives
        // "x.capture.csv".
        name = history::export_file_name(loaded->summary);
    }
    if (file) {
        auto written = history::write_file_at(*file, text, replace);
        return written ? std::expected<std::filesystem::path, std::string>(*file)
                       : std::unexpected(history::export_error_text(written.error()));
    }
    const auto dir = history::download_dir();
    if (!dir) {
        return std::unexpected(dir.error());
    }
    // "lorvane-<process>-<time>-<id>.capture.csv": told from the plain export at a glance.
    name.insert(name.size() - std::string_view(".csv").size(), ".capture");
    auto written = history::write_free_file(*dir, name, text);
    return written ? std::expected<std::filesystem::path, std::string>(std::move(*written))
                   : std::unexpected(history::export_error_text(written.error()));
}

// Builds a capture from a file as record does from a live run, but what the file says of itself
// comes first and derived values fill the gaps. Name and note are checked before the store is
// opened, and their errors carry the path.
std::expected<std::int64_t, std::string> CaptureHistory::import_file(const std::filesystem::path& path,
                                                                     const std::optional<std::string>& process,
                                                                     const std::optional<std::string>& name) {
    auto frames = fps_monitor::read_capture_file(path, process);
    if (!frames) {
        return std::unexpected(std::move(frames.error()));
    }
    // A reference into frames, which must therefore outlive each use below. Moving the frame times
    // and sensors out later leaves facts untouched.
    const auto& facts = frames->facts;
    // A name that is given wins even when it is empty; the file's own name is used only when the
    // caller passes none.
    auto label = history::label_of(name.value_or(facts.name));
    if (!label) {
        return std::unexpected(path.string() + ": " + label.error());
    }
    auto note = history::note_of(facts.note);
    if (!note) {
        return std::unexpected(path.string() + ": " + note.error());
    }
    // Must come before frame_times is moved into the capture below, since the figures are worked
    // out from the frames.
    auto figures = fps_monitor::figures_of(*frames);
    history::Capture capture;
    auto& summary = capture.summary;
    // Reads the process name out of figures.stats, so it has to stay ahead of the line that moves
    // the stats away.
    summary.game_name = facts.game.empty() ? game_name_of(figures.stats.process_name) : facts.game;
    summary.source = facts.source.empty() ? std::string("file") : facts.source;
    if (facts.started_at_ms) {
        summary.started_at_ms = *facts.started_at_ms;
    } else {
        // A file that says nothing of its time was made when it was last written.
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(path, ec);
        // The file clock may count from another epoch than the system clock, hence the conversion.
        // If the time cannot be read, the moment of the import stands in.
        const auto when = ec ? std::chrono::system_clock::now() : std::chrono::file_clock::to_sys(written);
        summary.started_at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    }
    summary.stats = std::move(figures.stats);
    // Taken from the file and not from hardware(), because the run may have been made on another
    // machine.
    summary.hardware = {facts.machine.cpu, facts.machine.gpu, facts.machine.ram, facts.machine.os};
    summary.warnings = facts.warnings;
    if (figures.sampled) {
        summary.warnings.push_back(fmt::format("the log holds a row every {} ms ({} rows), not every frame: the "
                                               "figures are approximate and the frame count an estimate",
                                               figures.sampled->interval_ms, figures.sampled->rows));
    }
    summary.label = std::move(*label);
    summary.note = std::move(*note);
    capture.frame_times = std::move(frames->frame_times);
    capture.figures = figures.figures;
    capture.sensors = std::move(frames->sensors);
    auto store = open_store(history::StoreUse::write);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto saved = (*store)->save(capture);
    if (saved) {
        log::get(log::history)
            .info("capture {} imported from {} ({} frames)", *saved, path.string(), capture.frame_times.size());
    }
    return saved;
}

std::expected<std::filesystem::path, std::string>
CaptureHistory::export_csv(std::int64_t id, const std::optional<std::filesystem::path>& file) {
    // Declared outside the block so that the capture survives the connection, which closes before
    // the CSV is built and written.
    std::optional<history::Capture> capture;
    {
        auto store = open_store(history::StoreUse::read);
        if (!store) {
            return std::unexpected(store.error());
        }
        auto loaded = (*store)->get(id);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        capture = std::move(*loaded);
    }
    // Only the frame times go into the text; the summary serves further down to form the file
    // name.
    const std::string text = history::capture_csv(capture->frame_times);
    if (file) {
        auto written = history::write_new_file(*file, text);
        return written ? std::expected<std::filesystem::path, std::string>(*file)
                       : std::unexpected(history::export_error_text(written.error()));
    }
    const auto dir = history::download_dir();
    if (!dir) {
        return std::unexpected(dir.error());
    }
    auto written = history::write_free_file(*dir, history::export_file_name(capture->summary), text);
    return written ? std::expected<std::filesystem::path, std::string>(std::move(*written))
                   : std::unexpected(history::export_error_text(written.error()));
}

namespace {

// What a report shows of each item: a capture, or a set's pooled capture with the set
// (its record and passes) beside it, which the report names and, alone, draws pass by pass.
struct ReportItems {
    std::vector<history::Capture> captures;
    std::vector<history::LoadedSet> sets; // beside captures; empty where the item is a capture
};

std::expected<ReportItems, std::string> load_report_items(const history::CaptureStore& store,
                                                          std::span<const ReportItem> items) {
    // Both lists get their full size at once, so index i means the same item in items, captures
    // and sets. A plain capture leaves its place in sets as a default value.
    ReportItems out{.captures = std::vector<history::Capture>(items.size()),
                    .sets = std::vector<history::LoadedSet>(items.size())};
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].set) {
            auto loaded = store.get(items[i].id);
            if (!loaded) {
                return std::unexpected(std::move(loaded.error()));
            }
            out.captures[i] = std::move(*loaded);
            continue;
        }
        auto loaded = store.load_set(items[i].id);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        out.sets[i] = std::move(*loaded);
        const auto figures = history::set_figures(out.sets[i].record, out.sets[i].passes);
        // A set reported alone may have no pass kept, but in a comparison it would bring no
        // frames. With two items and kept at 0 the whole report is refused.
        if (items.size() > 1 && figures.kept == 0) {
            return std::unexpected(fmt::format("Set {} has no pass counted: nothing of it to compare", items[i].id));
        }
        // The pooled capture takes the set's place in captures, so a comparison can treat sets and
        // captures alike.
        out.captures[i] = history::pooled_capture(out.sets[i].record, out.sets[i].passes, figures);
    }
    return out;
}

} // namespace

// Checks the request before opening the store, loads the items, closes the store, then renders and
// writes. One item that fails to load fails the whole report.
std::expected<std::filesystem::path, std::string>
CaptureHistory::save_report(std::span<const ReportItem> items, const std::optional<std::filesystem::path>& file) {
    if (items.empty()) {
        return std::unexpected(std::string("A report needs the id of at least one capture or set"));
    }
    if (items.size() > report::max_report_captures) {
        return std::unexpected(fmt::format("A report holds at most {} captures or sets ({} given)",
                                           report::max_report_captures, items.size()));
    }
    // Looks for each item among those before it: in 5, 7, 5 the third finds the first. Equality
    // covers both the id and the set flag, so capture 5 and set 5 may stand in one report.
    for (auto at = items.begin(); at != items.end(); ++at) {
        if (std::find(items.begin(), at, *at) != at) {
            return std::unexpected(fmt::format("{} {} is named twice", at->set ? "Set" : "Capture", at->id));
        }
    }
    auto store = open_store(history::StoreUse::read);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto loaded = load_report_items(**store, items);
    store->reset(); // closed before the file is written
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    // The entries of compared point into these two vectors, so loaded must live, and the vectors
    // must not change size, until the report and its file name are made.
    const auto& [captures, sets] = *loaded;
    std::vector<report::Compared> compared;
    compared.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A null set marks a plain capture; the default value in sets is never passed on as if it
        // were one.
        compared.push_back({.capture = &captures[i], .set = items[i].set ? &sets[i] : nullptr});
    }
    const report::ReportFacts facts{
        .made_at_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count(),
        .made_by = "Lorvane " LORVANE_VERSION_TEXT,
    };
    const std::string text = report::render_comparison(compared, facts);
    if (file) {
        auto written = history::write_new_file(*file, text);
        return written ? std::expected<std::filesystem::path, std::string>(*file)
                       : std::unexpected(history::export_error_text(written.error()));
    }
    const auto dir = history::download_dir();
    if (!dir) {
        return std::unexpected(dir.error());
    }
    auto written = history::write_free_file(*dir, report::report_file_name(compared), text);
    return written ? std::expected<std::filesystem::path, std::string>(std::move(*written))
                   : std::unexpected(history::export_error_text(written.error()));
}

} // namespace lorvane

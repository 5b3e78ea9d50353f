// The store's sets of passes: two tables beside the captures (store_open.cpp).
#include "history/store.hpp"

#include <fmt/format.h>

namespace lorvane::history {
namespace {

// read_set takes these by position, so a column added or moved here must be added or moved there
// too.
constexpr std::string_view set_columns =
    "id, name, game_name, process_name, created_at_ms, planned_passes, pass_secs, delay_secs, outlier_pct";

// Fills all but the passes: capture_ids and excluded stay empty until read_passes adds them. The
// row must be standing on a result when this is called.
PassSetRecord read_set(const sql::Statement& row) {
    return {.id = row.int64(0),
            .name = row.text(1),
            .game_name = row.text(2),
            .process_name = row.text(3),
            .created_at_ms = row.int64(4),
            .plan = {.passes = static_cast<int>(row.int64(5)), .pass_secs = row.real(6), .delay_secs = row.real(7)},
            .outlier_pct = row.real(8)};
}

// The set's passes, in order.
sql::Result<void> read_passes(const sql::Connection& db, PassSetRecord& set) {
    // Each row adds one id and one flag, which keeps the two vectors the same length. Only the
    // order of the pass numbers is carried over, not the numbers themselves.
    auto stmt = db.prepare("SELECT capture_id, excluded FROM set_passes WHERE set_id = ?1 ORDER BY pass");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    stmt->bind(1, set.id);
    for (;;) {
        // A step has three outcomes: an error, a row, or false once the rows are used up.
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            return {};
        }
        set.capture_ids.push_back(stmt->int64(0));
        set.excluded.push_back(stmt->int64(1) != 0);
    }
}

} // namespace

std::string no_set_text(std::int64_t id) {
    return "No set with id " + std::to_string(id);
}

// Adds a new set and returns the id the database gave it; set.id is not read, so saving a loaded
// record again makes no update of the old row.
std::expected<std::int64_t, std::string> CaptureStore::save_set(const PassSetRecord& set) {
    constexpr std::string_view action = "Cannot save the set";
    // A store opened read-only, one without a database and one older than version 6 all get the
    // same read-only error. The reading methods treat the last two as having no sets.
    if (m_read_only || !m_db || m_version < 6) {
        return std::unexpected(describe({SQLITE_READONLY, "read-only"}, action));
    }
    const sql::Connection& db = *m_db;
    std::int64_t id = 0;
    // The set's row and its pass rows belong to one transaction. The lambda stops at the first
    // failure and returns it, and hands the new id out through the captured variable.
    auto saved = sql::in_transaction(db, [&]() -> sql::Result<void> {
        auto insert = db.prepare("INSERT INTO pass_sets(name, game_name, process_name, created_at_ms, planned_passes, "
                                 "pass_secs, delay_secs, outlier_pct) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        if (!insert) {
            return std::unexpected(std::move(insert.error()));
        }
        insert->bind(1, set.name).bind(2, set.game_name).bind(3, set.process_name).bind(4, set.created_at_ms);
        insert->bind(5, std::int64_t{set.plan.passes}).bind(6, set.plan.pass_secs).bind(7, set.plan.delay_secs);
        insert->bind(8, set.outlier_pct);
        if (auto done = insert->run(); !done) {
            return done;
        }
        // Taken before the passes are inserted, since each further insert can change the last id.
        id = db.last_insert_id();
        for (std::size_t i = 0; i < set.capture_ids.size(); ++i) {
            auto pass =
                db.prepare("INSERT INTO set_passes(set_id, pass, capture_id, excluded) VALUES (?1, ?2, ?3, ?4)");
            if (!pass) {
                return std::unexpected(std::move(pass.error()));
            }
            // A missing flag means the pass is kept. Passes are numbered from 1, so index 0 is
            // stored as pass 1.
            const bool excluded = i < set.excluded.size() && set.excluded[i];
            pass->bind(1, id).bind(2, static_cast<std::int64_t>(i + 1)).bind(3, set.capture_ids[i]);
            pass->bind(4, std::int64_t{excluded ? 1 : 0});
            if (auto done = pass->run(); !done) {
                return done;
            }
        }
        return {};
    });
    // SQLite keeps the finer reason in the higher bits of an extended code, so only the low byte
    // is compared: 2067 (a unique constraint) is 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
    if (!saved) {
        // A capture that is not there, or already in a set, fails its key.
        if ((saved.error().code & 0xFF) == SQLITE_CONSTRAINT) {
            return std::unexpected(std::string(action) + ": a capture of it is missing or already in a set");
        }
        return std::unexpected(describe(saved.error(), action));
    }
    return id;
}

std::expected<std::vector<PassSetRecord>, std::string> CaptureStore::list_sets() const {
    constexpr std::string_view action = "Cannot list the sets";
    std::vector<PassSetRecord> sets;
    // No sets is an ordinary answer here, so this gives an empty list and no error.
    if (!m_db || m_version < 6) {
        return sets;
    }
    // Newest first; the id settles the order of sets created in the same millisecond.
    auto stmt =
        m_db->prepare(fmt::format("SELECT {} FROM pass_sets ORDER BY created_at_ms DESC, id DESC", set_columns));
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), action));
    }
    for (;;) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(describe(row.error(), action));
        }
        if (!*row) {
            break;
        }
        sets.push_back(read_set(*stmt));
    }
    // The passes are read once the list itself is complete, with one query a set. A failure for
    // one set fails the whole list.
    for (auto& set : sets) {
        if (auto passes = read_passes(*m_db, set); !passes) {
            return std::unexpected(describe(passes.error(), action));
        }
    }
    return sets;
}

std::expected<PassSetRecord, std::string> CaptureStore::get_set(std::int64_t id) const {
    constexpr std::string_view action = "Cannot read the set";
    // Without the tables no id can exist, so the answer is the same as for an unknown id.
    if (!m_db || m_version < 6) {
        return std::unexpected(no_set_text(id));
    }
    auto stmt = m_db->prepare(fmt::format("SELECT {} FROM pass_sets WHERE id = ?1", set_columns));
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), action));
    }
    // The id picks one row at most, so a single step is enough.
    auto row = stmt->bind(1, id).step();
    if (!row) {
        return std::unexpected(describe(row.error(), action));
    }
    if (!*row) {
        return std::unexpected(no_set_text(id));
    }
    // Copied out while the statement still stands on its row.
    auto set = read_set(*stmt);
    if (auto passes = read_passes(*m_db, set); !passes) {
        return std::unexpected(describe(passes.error(), action));
    }
    return set;
}

// Loads the record first and then each capture in its order, so that passes[i] belongs to
// capture_ids[i], as set_figures and pooled_capture need. One capture that cannot be read fails
// the whole load, since a skipped one would shift the passes after it against their flags.
std::expected<LoadedSet, std::string> CaptureStore::load_set(std::int64_t id) const {
    auto set = get_set(id);
    if (!set) {
        return std::unexpected(std::move(set.error()));
    }
    LoadedSet out{.record = std::move(*set), .passes = {}};
    out.passes.reserve(out.record.capture_ids.size());
    for (const auto capture_id : out.record.capture_ids) {
        auto capture = get(capture_id);
        if (!capture) {
            return std::unexpected(std::move(capture.error()));
        }
        out.passes.push_back(std::move(*capture));
    }
    return out;
}

// `pass` is the number stored by save_set, counted from 1, not an index into the record's vectors.
std::expected<void, std::string> CaptureStore::exclude_pass(std::int64_t set_id, int pass, bool excluded) {
    constexpr std::string_view action = "Cannot change the set";
    if (m_read_only || !m_db || m_version < 6) {
        return std::unexpected(describe({SQLITE_READONLY, "read-only"}, action));
    }
    auto stmt = m_db->prepare("UPDATE set_passes SET excluded = ?1 WHERE set_id = ?2 AND pass = ?3");
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), action));
    }
    if (auto done = stmt->bind(1, std::int64_t{excluded ? 1 : 0}).bind(2, set_id).bind(3, std::int64_t{pass}).run();
        !done) {
        return std::unexpected(describe(done.error(), action));
    }
    // SQLite counts the rows matched, even when the value stays the same, so setting a flag twice
    // is no error. Zero means the row is not there, and only then is the set looked up to choose
    // between the two messages.
    if (m_db->changes() == 0) {
        return std::unexpected(get_set(set_id) ? fmt::format("The set {} has no pass {}", set_id, pass)
                                               : no_set_text(set_id));
    }
    return {};
}

// Stores the threshold and nothing else. set_figures takes it from the record it is given, so a
// set already loaded must be loaded again before it is judged by the new value.
std::expected<void, std::string> CaptureStore::set_outlier_pct(std::int64_t set_id, double pct) {
    constexpr std::string_view action = "Cannot change the set";
    if (m_read_only || !m_db || m_version < 6) {
        return std::unexpected(describe({SQLITE_READONLY, "read-only"}, action));
    }
    auto stmt = m_db->prepare("UPDATE pass_sets SET outlier_pct = ?1 WHERE id = ?2");
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), action));
    }
    if (auto done = stmt->bind(1, pct).bind(2, set_id).run(); !done) {
        return std::unexpected(describe(done.error(), action));
    }
    // As in exclude_pass, storing the same value again still counts as a change; zero means there
    // is no such set.
    if (m_db->changes() == 0) {
        return std::unexpected(no_set_text(set_id));
    }
    return {};
}

} // namespace lorvane::history

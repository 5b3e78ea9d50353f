// The program's own folders come from one place and are always absolute: a
// missing or relative HOME falls back to the user database's home, never to a
// folder below wherever the program was started.
#include "common/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace lorvane {
namespace {

// Sets (or, with nullopt, unsets) a variable for one scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(Paths, DataAndHomeFoldersAreAlwaysAbsolute) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::filesystem::path account_home = entry->pw_dir;
    const struct {
        const char* name;
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        std::filesystem::path expected_home;
        std::filesystem::path expected_data;
    } cases[] = {
        {"XDG_DATA_HOME first", "/x/data", "/h", "/h", "/x/data/lorvane"},
        {"a relative XDG_DATA_HOME is ignored", "data", "/h", "/h", "/h/.local/share/lorvane"},
        {"HOME unset: the account's home", std::nullopt, std::nullopt, account_home,
         account_home / ".local/share/lorvane"},
        {"a relative HOME: the account's home", std::nullopt, "rel", account_home,
         account_home / ".local/share/lorvane"},
        {"an empty HOME: the account's home", "", "", account_home, account_home / ".local/share/lorvane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        const ScopedEnv home("HOME", c.home);
        const auto found_home = home_dir();
        ASSERT_TRUE(found_home) << found_home.error();
        EXPECT_EQ(*found_home, c.expected_home);
        const auto data = data_dir();
        ASSERT_TRUE(data) << data.error();
        EXPECT_EQ(*data, c.expected_data);
    }
}

} // namespace
} // namespace lorvane

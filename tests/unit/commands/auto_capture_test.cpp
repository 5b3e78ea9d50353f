#include "commands/auto_capture.hpp"

#include "commands/dispatcher.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lorvane {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The two commands over a setting kept in `file`.
Dispatcher auto_capture_table(const fs::path& file) {
    Dispatcher d;
    add_auto_capture_commands(d, [file]() -> std::expected<fs::path, std::string> { return file; });
    return d;
}

// Kept by set_auto_capture and read back by get_auto_capture, also by a
// later start (a fresh table over the same file); the data folder is made
// when the first setting is kept.
TEST(AutoCaptureSetting, KeptAcrossStarts) {
    const test::TempDir dir;
    const fs::path file = dir.path() / "data" / "lorvane" / std::string(auto_capture_file_name);
    const std::string defaults = R"({"enabled":false,"delay_secs":10,"duration_secs":60})";
    EXPECT_EQ(auto_capture_table(file).dispatch("get_auto_capture", Json::object()), (Answer{true, defaults}));

    const std::string kept = R"({"enabled":true,"delay_secs":0,"duration_secs":3600})";
    EXPECT_EQ(auto_capture_table(file).dispatch("set_auto_capture",
                                                Json{{"enabled", true}, {"delaySecs", 0}, {"durationSecs", 3600}}),
              (Answer{true, kept}));
    EXPECT_EQ(auto_capture_table(file).dispatch("get_auto_capture", Json::object()), (Answer{true, kept}));
    EXPECT_EQ(load_auto_capture(file), (AutoCapture{.enabled = true, .delay_secs = 0, .duration_secs = 3600}));
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
#endif
}

// Arguments out of bounds or of the wrong kind are refused with what is
// wrong, and the setting kept before stays as it was.
TEST(AutoCaptureSetting, RefusesBadArguments) {
    const test::TempDir dir;
    const fs::path file = dir.path() / std::string(auto_capture_file_name);
    ASSERT_TRUE(save_auto_capture(file, {.enabled = true, .delay_secs = 5, .duration_secs = 30}));
    const std::string before = file_text(file);
    const std::string prefix = "invalid args for command `set_auto_capture`: ";
    const std::string delay = prefix + "`delaySecs` must be a whole number of seconds from 0 to 600";
    const std::string duration = prefix + "`durationSecs` must be a whole number of seconds from 1 to 3600";
    const struct {
        Json args;
        std::string error;
    } cases[] = {
        {Json::array(), prefix + "expected an object"},
        {{{"delaySecs", 5}, {"durationSecs", 30}}, prefix + "`enabled` must be true or false"},
        {{{"enabled", 1}, {"delaySecs", 5}, {"durationSecs", 30}}, prefix + "`enabled` must be true or false"},
        {{{"enabled", true}, {"durationSecs", 30}}, delay},
        {{{"enabled", true}, {"delaySecs", -1}, {"durationSecs", 30}}, delay},
        {{{"enabled", true}, {"delaySecs", 601}, {"durationSecs", 30}}, delay},
        {{{"enabled", true}, {"delaySecs", 2.5}, {"durationSecs", 30}}, delay},
        {{{"enabled", true}, {"delaySecs", "5"}, {"durationSecs", 30}}, delay},
        // Past what an int holds: refused, not wrapped into the range.
        {{{"enabled", true}, {"delaySecs", 4294967301LL}, {"durationSecs", 30}}, delay},
        {{{"enabled", true}, {"delaySecs", 5}, {"durationSecs", 0}}, duration},
        {{{"enabled", true}, {"delaySecs", 5}, {"durationSecs", 3601}}, duration},
        {{{"enabled", true}, {"delaySecs", 5}, {"durationSecs", nullptr}}, duration},
        {{{"enabled", true}, {"delaySecs", 5}, {"durationSecs", 18446744073709551615ULL}}, duration},
    };
    const Dispatcher d = auto_capture_table(file);
    for (const auto& c : cases) {
        EXPECT_EQ(d.dispatch("set_auto_capture", c.args), (Answer{false, c.error})) << c.args.dump();
    }
    EXPECT_EQ(file_text(file), before);
}

// A file that holds no valid setting, or is no file of ours to read, turns
// the automatic capture off rather than failing the window's start.
TEST(AutoCaptureSetting, BrokenFileGivesTheDefaults) {
    const test::TempDir dir;
    const std::string too_long = R"({"enabled":true,"delay_secs":5,"duration_secs":30})" + std::string(5000, ' ');
    for (const std::string& content :
         {std::string(), std::string("{\"enabled\":true"), std::string("[true,5,30]"),
          std::string(R"({"enabled":true,"delay_secs":5})"),
          std::string(R"({"enabled":"yes","delay_secs":5,"duration_secs":30})"),
          std::string(R"({"enabled":true,"delay_secs":900,"duration_secs":30})"),
          std::string(R"({"enabled":true,"delay_secs":5,"duration_secs":-30})"), std::string("\xff\xfe{}"), too_long}) {
        const fs::path file = dir.write("broken.json", content);
        EXPECT_EQ(load_auto_capture(file), AutoCapture{}) << content.substr(0, 60);
    }
    // A valid one with a trailing line and unknown fields is read.
    const fs::path good = dir.write("good.json", R"({"enabled":true,"delay_secs":5,"duration_secs":30,"later":1})"
                                                 "\n");
    EXPECT_EQ(load_auto_capture(good), (AutoCapture{.enabled = true, .delay_secs = 5, .duration_secs = 30}));
    // A folder where the file belongs.
    fs::create_directories(dir.path() / "folder.json");
    EXPECT_EQ(load_auto_capture(dir.path() / "folder.json"), AutoCapture{});
#ifndef _WIN32
    // A FIFO is refused, not waited on.
    const fs::path fifo = dir.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(load_auto_capture(fifo), AutoCapture{});
#endif
}

#ifndef _WIN32
// A link planted where the setting lives is neither followed to read a
// setting elsewhere nor written through: the save is refused and its target
// keeps its content.
TEST(AutoCaptureSetting, NeverThroughALink) {
    const test::TempDir dir;
    const fs::path target = dir.write("elsewhere.json", R"({"enabled":true,"delay_secs":1,"duration_secs":2})");
    const fs::path file = dir.path() / std::string(auto_capture_file_name);
    fs::create_symlink(target, file);
    EXPECT_EQ(load_auto_capture(file), AutoCapture{});
    const auto answer = auto_capture_table(file).dispatch(
        "set_auto_capture", Json{{"enabled", true}, {"delaySecs", 9}, {"durationSecs", 9}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_NE(answer->text.find("link"), std::string::npos) << answer->text;
    EXPECT_EQ(file_text(target), R"({"enabled":true,"delay_secs":1,"duration_secs":2})");
    EXPECT_TRUE(fs::is_symlink(file));
}
#endif

// Without a data folder the commands say why.
TEST(AutoCaptureSetting, NoDataFolder) {
    Dispatcher d;
    add_auto_capture_commands(
        d, []() -> std::expected<fs::path, std::string> { return std::unexpected(std::string("no home folder")); });
    EXPECT_EQ(d.dispatch("get_auto_capture", Json::object()), (Answer{false, "no home folder"}));
    EXPECT_EQ(d.dispatch("set_auto_capture", Json{{"enabled", false}, {"delaySecs", 0}, {"durationSecs", 1}}),
              (Answer{false, "no home folder"}));
}

} // namespace
} // namespace lorvane

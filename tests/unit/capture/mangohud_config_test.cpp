// Reading a game's MangoHud set-up from its environment, config files and
// /proc texts, and the control protocol's messages.
#include "capture/mangohud/mangohud_config.hpp"
#include "capture/mangohud/mangohud_control.hpp"
#include "capture/mangohud/mangohud_probe.hpp"

#include <gtest/gtest.h>

namespace lorvane::fps_monitor {
namespace {

using namespace std::string_literals;

TEST(MangoHudConfig, ParsesTheVariableAndFiles) {
    // In the variable , : and ; each end an option, a backslash keeps the comma inside /tmp/a,b,
    // and a bare name gets the value 1.
    EXPECT_EQ(
        parse_config_variable("no_display,log_interval=0:control=mangohud-%p;output_folder=/tmp/a\\,b"),
        (MangoHudOptions{
            {"no_display", "1"}, {"log_interval", "0"}, {"control", "mangohud-%p"}, {"output_folder", "/tmp/a,b"}}));
    // Empty pieces between commas give no option, so stray separators do no harm.
    EXPECT_EQ(parse_config_variable(",,read_cfg,"), (MangoHudOptions{{"read_cfg", "1"}}));
    // In a file each line is one option: the spaces around name and value go, and a # ends the
    // value even after text.
    EXPECT_EQ(parse_config_file("# comment\n fps_limit = 60 \noutput_folder=/home/u/logs # mine\nno_display\n\n"),
              (MangoHudOptions{{"fps_limit", "60"}, {"output_folder", "/home/u/logs"}, {"no_display", "1"}}));
    // The last of two equal names wins. The file built by measuring_config_file depends on this,
    // since it puts its own settings after the user's.
    EXPECT_EQ(option_value({{"a", "1"}, {"a", "2"}}, "a"), "2");
    EXPECT_EQ(option_value({{"a", "1"}}, "b"), std::nullopt);
    // The s suffix keeps the embedded NULs; a plain literal would be cut after /home/u. BROKEN has
    // no = and is dropped, while A splits at its first = only and keeps b=c.
    EXPECT_EQ(parse_environ("HOME=/home/u\0EMPTY=\0BROKEN\0A=b=c\0"s),
              (Environment{{"HOME", "/home/u"}, {"EMPTY", ""}, {"A", "b=c"}}));
}

TEST(MangoHudConfig, TheLogFolderMangoHudWouldUse) {
    const ProgramIdentity native{"/usr/games/mygame", std::nullopt};
    const ProgramIdentity wine{"/usr/lib/wine/wine64-preloader", "C:\\Games\\Game.exe"};
    const std::map<std::string, std::string> files = {
        {"/home/u/.config/MangoHud/MangoHud.conf", "output_folder=~/general\ncontrol=mh\n"},
        {"/home/u/.config/MangoHud/wine-Game.conf", "output_folder=/wine/logs\n"},
        {"/cfg/custom.conf", "output_folder=/custom\n"},
    };
    // Stands in for the disk: nullopt means there is no such file, which sends the search on to
    // the next candidate.
    const FileReader read = [&files](const std::filesystem::path& p) -> std::optional<std::string> {
        const auto it = files.find(p.string());
        return it == files.end() ? std::nullopt : std::optional(it->second);
    };
    // A folder of nullopt means that none is configured. The general file says ~/general, so the
    // rows expecting /home/u/general also check that ~ is expanded from HOME.
    const struct {
        const char* what;
        Environment env;
        ProgramIdentity program;
        std::optional<std::string> folder;
    } cases[] = {
        {"the variable alone", {{"HOME", "/home/u"}, {"MANGOHUD_CONFIG", "output_folder=/logs"}}, native, "/logs"},
        {"the variable without read_cfg hides the file",
         {{"HOME", "/home/u"}, {"MANGOHUD_CONFIG", "no_display"}},
         native,
         std::nullopt},
        {"read_cfg reads the file", {{"HOME", "/home/u"}, {"MANGOHUD_CONFIG", "read_cfg"}}, native, "/home/u/general"},
        {"the variable wins over the file",
         {{"HOME", "/home/u"}, {"MANGOHUD_CONFIG", "read_cfg,output_folder=/v"}},
         native,
         "/v"},
        {"no variable: the file", {{"HOME", "/home/u"}}, native, "/home/u/general"},
        {"a Wine program's own file first", {{"HOME", "/home/u"}}, wine, "/wine/logs"},
        {"MANGOHUD_CONFIGFILE replaces the search",
         {{"HOME", "/home/u"}, {"MANGOHUD_CONFIGFILE", "/cfg/custom.conf"}},
         native,
         "/custom"},
        {"XDG_CONFIG_HOME elsewhere", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/nowhere"}}, native, std::nullopt},
        {"no home at all", {}, native, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(configured_log_folder(c.env, c.program, read), c.folder) << c.what;
    }
    // %p becomes the process id passed in, here 4242.
    EXPECT_EQ(configured_control_name({{"MANGOHUD_CONFIG", "control=mangohud-%p"}}, native, read, 4242),
              "mangohud-4242");
    // With no variable the name comes from the general file, and mh has no %p, so the id 1 leaves
    // no trace in it.
    EXPECT_EQ(configured_control_name({{"HOME", "/home/u"}}, native, read, 1), "mh");
    // The order is the search order, from most to least specific. Game.exe loses its extension to
    // give wine-Game.conf, then come the folder of the executable, the executable's own name and
    // last the general file.
    EXPECT_EQ(config_file_candidates({{"HOME", "/h"}}, wine),
              (std::vector<std::filesystem::path>{"/h/.config/MangoHud/wine-Game.conf", "/usr/lib/wine/MangoHud.conf",
                                                  "/h/.config/MangoHud/wine64-preloader.conf",
                                                  "/h/.config/MangoHud/MangoHud.conf"}));
}

TEST(MangoHudConfig, TheSettingsGamesAreStartedWith) {
    // With no user file or variable only our own block is written. The whole text is compared
    // because the order of its lines decides which value wins.
    EXPECT_EQ(measuring_config_file(std::nullopt, std::nullopt, "/home/u/.local/share/lorvane/mangohud", false),
              "# Written by lorvane-cli: your MangoHud settings, then what a capture needs.\n"
              "# for Lorvane's captures\nlog_interval=0\ncontrol=mangohud-%p\n"
              "output_folder=/home/u/.local/share/lorvane/mangohud\nno_display\nfps_sampling_period=1\n");
    // The user's file and variable come first, so ours win where both say something, as MangoHud reads it.
    const std::string text =
        measuring_config_file("fps_limit=60\noutput_folder=/mine", "gpu_stats,log_interval=100", "/d", true);
    // Reading the text back shows the value that wins: log_interval is 100 from the variable, but
    // the 0 written later replaces it.
    const auto options = parse_config_file(text);
    EXPECT_EQ(option_value(options, "fps_limit"), "60");
    EXPECT_EQ(option_value(options, "gpu_stats"), "1");
    EXPECT_EQ(option_value(options, "output_folder"), "/d");
    EXPECT_EQ(option_value(options, "log_interval"), "0");
    EXPECT_EQ(option_value(options, "no_display"), std::nullopt) << "--hud keeps the overlay";
    EXPECT_EQ(option_value(options, "fps_sampling_period"), std::nullopt) << "and its readable figures";
    // What the capture then finds in the game: that file alone.
    const Environment game = {{"HOME", "/home/u"}, {"MANGOHUD_CONFIGFILE", "/d/MangoHud.conf"}};
    // Serves that one path only, so a lookup that strayed to the files under HOME would find
    // nothing.
    const FileReader read = [&text](const std::filesystem::path& p) {
        return p == "/d/MangoHud.conf" ? std::optional(text) : std::nullopt;
    };
    EXPECT_EQ(configured_log_folder(game, {"/usr/games/g", std::nullopt}, read), "/d");
    // The file still holds %p; it is filled in at lookup, so one file gives each game a control
    // name of its own.
    EXPECT_EQ(configured_control_name(game, {"/usr/games/g", std::nullopt}, read, 7), "mangohud-7");

    // The four calls go from the default to the overrides: XDG_CONFIG_HOME takes the place of
    // HOME's .config, MANGOHUD_CONFIGFILE is used as it stands, and an empty environment gives no
    // path.
    EXPECT_EQ(user_config_file({{"HOME", "/h"}}), "/h/.config/MangoHud/MangoHud.conf");
    EXPECT_EQ(user_config_file({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}}), "/x/MangoHud/MangoHud.conf");
    EXPECT_EQ(user_config_file({{"HOME", "/h"}, {"MANGOHUD_CONFIGFILE", "/c.conf"}}), "/c.conf");
    EXPECT_EQ(user_config_file({}), std::nullopt);

    EXPECT_TRUE(check_log_folder_path("/home/u/.local/share/lorvane/mangohud").has_value());
    // The colon is what fails here; the variable's parser would split the path at it.
    EXPECT_EQ(check_log_folder_path("/home/u:v/x").error(),
              "the log folder /home/u:v/x contains one of , : ; = which MangoHud cannot take");
    EXPECT_EQ(check_log_folder_path("relative").error(), "the log folder relative is not an absolute path");
    // The slash and 255 letters make a path of 256 characters, which is refused for its length.
    EXPECT_FALSE(check_log_folder_path("/" + std::string(255, 'a')).has_value());
}

TEST(MangoHudProbe, ReadsProcTexts) {
    EXPECT_TRUE(maps_mangohud("7f00-7f01 r-xp 0 08:01 12 /usr/lib/x86_64-linux-gnu/mangohud/libMangoHud.so\n"));
    EXPECT_TRUE(maps_mangohud("7f00-7f01 r-xp 0 08:01 12 /usr/lib/mangohud/lib64/libMangoHud_dlsym.so\n"));
    EXPECT_FALSE(maps_mangohud("7f00-7f01 r-xp 0 08:01 12 /usr/lib/libvulkan.so.1\n"));

    // Only 4101 and 4105 should pass. 4102 lacks the listening flag 00010000, 4103 is a path on
    // disk and not an @ name, 4104 is of type 0002 and not a stream, 4106 has no name and the last
    // line is no row at all.
    const std::string net_unix = "Num       RefCount Protocol Flags    Type St Inode Path\n"
                                 "0000000000000000: 00000002 00000000 00010000 0001 01 4101 @mangohud-77\n"
                                 "0000000000000000: 00000002 00000000 00000000 0001 03 4102 @mangohud-77\n"
                                 "0000000000000000: 00000002 00000000 00010000 0001 01 4103 /run/user/1000/bus\n"
                                 "0000000000000000: 00000002 00000000 00010000 0002 01 4104 @dgram\n"
                                 "0000000000000000: 00000002 00000000 00010000 0001 01 4105 @with space\n"
                                 "0000000000000000: 00000002 00000000 00010000 0001 01 4106\n"
                                 "garbage\n";
    // Keyed by inode, the same number socket_inode reads from a descriptor's link text, so the two
    // can be matched. The @ is dropped and a space in the name is kept.
    EXPECT_EQ(listening_abstract_sockets(net_unix),
              (std::map<std::uint64_t, std::string>{{4101, "mangohud-77"}, {4105, "with space"}}));
    EXPECT_EQ(socket_inode("socket:[4101]"), 4101U);
    EXPECT_EQ(socket_inode("pipe:[4101]"), std::nullopt);
    // Empty brackets give nullopt and not inode 0.
    EXPECT_EQ(socket_inode("socket:[]"), std::nullopt);
}

TEST(MangoHudControl, SplitsMessages) {
    ControlReader reader;
    // A colon opens a message and a semicolon closes it, but DeviceName has no semicolon: the next
    // colon ends it, with an empty value.
    reader.feed(":MangoHudControlVersion=1;:DeviceName:MangoHudVersion=MangoHud v0.6.8;");
    EXPECT_EQ(reader.take(),
              (std::vector<ControlMessage>{
                  {"MangoHudControlVersion", "1"}, {"DeviceName", ""}, {"MangoHudVersion", "MangoHud v0.6.8"}}));
    EXPECT_TRUE(reader.take().empty()) << "handed out once";
    // A value split across reads waits for its ';'; a bare name ends with its read.
    reader.feed(":DeviceName=llvmpipe (LLVM 15");
    // The unfinished value stays in the reader, so taking here neither returns nor loses it.
    EXPECT_TRUE(reader.take().empty());
    reader.feed(".0.6, 256 bits);");
    // With no = there is no value to wait for, so this counts as complete without a semicolon.
    // Messages from both feeds are then handed out by one take, in order.
    reader.feed(":LoggingFinished");
    EXPECT_EQ(reader.take(), (std::vector<ControlMessage>{{"DeviceName", "llvmpipe (LLVM 15.0.6, 256 bits)"},
                                                          {"LoggingFinished", ""}}));
    // Text ahead of the first colon belongs to no message and is skipped.
    reader.feed("noise:LoggingFinished;");
    EXPECT_EQ(reader.take(), (std::vector<ControlMessage>{{"LoggingFinished", ""}}));
}

} // namespace
} // namespace lorvane::fps_monitor

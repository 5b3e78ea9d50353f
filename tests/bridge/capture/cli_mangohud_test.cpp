// lorvane-cli's analyze, launch and launch-option, run as a user runs them.
#include "common/fs.hpp"
#include "common/json.hpp"
#include "presentmon_double/double_support.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

// Runs the built lorvane-cli as a user would and compares its exit code, its output and the files
// it writes with fixed expectations. The analyze tests give it recorded captures and broken files,
// and once compare it with a live capture of the same rows. The launch tests that write files
// point the XDG directories, or HOME, into a temporary directory and read back the MangoHud config
// found there. This helper unsets the MangoHud variables of the surrounding shell, while one that
// a test passes in `env` still reaches the program, which the tests of the user's settings rely
// on.
test::ProcessResult cli(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    args.insert(args.begin(), test::bin_path("lorvane-cli").string());
    return test::run_process(
        args, {.env = std::move(env), .unset_env = {"LORVANE_LOG", "MANGOHUD_CONFIG", "MANGOHUD_CONFIGFILE"}});
}

std::string fixture(const std::string& name) {
    return (test::fixtures_dir() / "capture" / name).string();
}

// Figures from python3 over the same files (rows of the process or the last
// MangoHud section; percentiles by linear interpolation), to 4 places.
TEST(CliAnalyze, EveryCaptureFixture) {
    const struct {
        std::vector<std::string> args;
        // The process name the result must carry. It is the name as asked for, so `PresentBench`
        // finds the file's PresentBench.exe and is reported without the ending. A MangoHud log
        // read without --process goes by its file name without .csv.
        std::string name;
        std::uint64_t frames;
        double avg;
        double low_1;
        double duration;
    } cases[] = {
        {{fixture("cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv")},
         "FarCryNewDawn.exe",
         1171,
         76.7567,
         59.4385,
         15.256},
        {{fixture("pm-main_gold_test_case_5.csv"), "--process", "PresentBench"},
         "PresentBench",
         265,
         88.922,
         82.536,
         2.9801},
        {{fixture("pm-v1.6.0_gold_test_case_0.csv"), "--process", "presenter.exe"},
         "presenter.exe",
         169,
         62.056,
         22.5928,
         2.7233},
        // Rows without an Application name are a process of their own.
        {{fixture("pm-v1.6.0_gold_test_case_0-unnamed.csv"), "--process", "(unnamed)"},
         "(unnamed)",
         26,
         43.3331,
         11.3871,
         0.6},
        {{fixture("pm-v1.6.0_gold_test_case_0-unnamed.csv"), "--process", "Presenter.exe"},
         "Presenter.exe",
         14,
         72.7515,
         59.2514,
         0.1924},
        {{fixture("mangohud-0.6.8-vkcube.csv")}, "mangohud-0.6.8-vkcube", 342, 188.4242, 105.0441, 1.8144},
        {{fixture("mangohud-0.6.8-glxgears.csv"), "--process", "glxgears"}, "glxgears", 535, 654.127, 190.8186, 0.8182},
        {{fixture("mangohud-0.7-layout.csv")}, "mangohud-0.7-layout", 240, 142.3737, 79.7404, 1.6857},
        {{fixture("mangohud-0.8-layout-two-sections.csv")},
         "mangohud-0.8-layout-two-sections",
         300,
         239.8099,
         182.8548,
         1.251},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"analyze"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = cli(args);
        // ASSERT, because after a failure there is no JSON on stdout to parse.
        ASSERT_EQ(r.exit_code, 0) << c.args.front() << ": " << r.err;
        const Json stats = Json::parse(r.out);
        EXPECT_EQ(stats["process_name"], c.name);
        EXPECT_EQ(stats["total_frames"], c.frames) << c.args.front();
        // The expected figures are rounded to 4 places and so up to 0.00005 off, well within
        // 0.001.
        EXPECT_NEAR(stats["avg_fps"].get<double>(), c.avg, 1e-3) << c.args.front();
        EXPECT_NEAR(stats["fps_1_low"].get<double>(), c.low_1, 1e-3) << c.args.front();
        EXPECT_NEAR(stats["duration_secs"].get<double>(), c.duration, 1e-3) << c.args.front();
        // The table has no figures for the minimum, the maximum and the 0.1 % low, so only their
        // order is checked.
        EXPECT_LE(stats["min_fps"].get<double>(), stats["fps_01_low"].get<double>());
        EXPECT_LE(stats["avg_fps"].get<double>(), stats["max_fps"].get<double>());
        // These logs hold each frame, so the marks of an estimate must be absent altogether, not
        // just false.
        EXPECT_FALSE(stats.contains("sampled")) << c.args.front();
        EXPECT_FALSE(stats.contains("total_frames_estimated")) << c.args.front();
    }
}

// MangoHud's log cut to the rows log_interval=100 would have kept (19 of 342): the
// figures come from the rows, said to be samples, and the frame count is estimated
// from their rate over the log's clock, near the 342 frames the full log holds.
TEST(CliAnalyze, ALogWrittenAtAnIntervalGivesAnEstimate) {
    const auto r = cli({"analyze", fixture("mangohud-0.6.8-vkcube-every-100ms.csv")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json stats = Json::parse(r.out);
    // An estimate still carries the usual keys; `sampled` and `total_frames_estimated` come on top
    // of them.
    for (const char* key : {"process_name", "avg_fps", "fps_1_low", "fps_01_low", "max_fps", "min_fps", "total_frames",
                            "duration_secs"}) {
        EXPECT_TRUE(stats.contains(key)) << key;
    }
    // Checked first, as the lines below read inside it.
    ASSERT_TRUE(stats.contains("sampled")) << r.out;
    // The interval is worked out from the rows, whose spacing is not exactly 100 ms.
    EXPECT_NEAR(stats["sampled"]["interval_ms"].get<double>(), 100, 2);
    EXPECT_EQ(stats["sampled"]["rows"], 19);
    EXPECT_EQ(stats["total_frames_estimated"], true);
    const auto frames = stats["total_frames"].get<double>();
    // Within a tenth of the full log's count: 307.8 to 376.2 frames.
    EXPECT_NEAR(frames, 342, 342 * 0.1);
    // Ties the estimate to the other two figures: frames are duration times rate. With the full
    // log's numbers, 1.8144 s at 188.4242 fps gives 341.9, so 342. Half a frame is what rounding
    // to a whole number can cost.
    EXPECT_NEAR(frames, stats["duration_secs"].get<double>() * stats["avg_fps"].get<double>(), 0.5);
    EXPECT_NEAR(stats["avg_fps"].get<double>(), 188.4242, 188.4242 * 0.1);
}

// analyze of a PresentMon file equals `capture` of the same rows replayed by the
// PresentMon double (all but the duration: a capture's is its wall time).
TEST(CliAnalyze, EqualsACaptureOfTheSameFrames) {
    const struct {
        const char* file;
        const char* process;
    } cases[] = {
        {"cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv", "FarCryNewDawn.exe"},
        {"pm-main_gold_test_case_5.csv", "PresentBench.exe"},
        {"pm-v1.6.0_gold_test_case_0.csv", "Presenter.exe"},
    };
    test::TempDir dir;
    test::install_presentmon_double(dir.path());
    // `capture` looks for PresentMon beside the program, so the program is copied next to the
    // double. `analyze` needs no PresentMon and runs from its usual place.
    const auto copy = dir.path() / "lorvane-cli";
    std::filesystem::copy_file(test::bin_path("lorvane-cli"), copy);
    for (const auto& c : cases) {
        // The two results can only be equal if the double gets through the file's rows within
        // these 1.5 s; a capture that ended earlier would hold fewer frames than the file.
        const auto captured = test::run_process({copy.string(), "capture", c.process, "--seconds", "1.5"},
                                                {.env = {{"LORVANE_FRAME_SOURCE", "presentmon"},
                                                         {"LORVANE_PM_DOUBLE_REPLAY", fixture(c.file)},
                                                         {"LORVANE_PM_DOUBLE_RATE", "4000"},
                                                         {"XDG_RUNTIME_DIR", dir.path().string()}},
                                                 .unset_env = {"LORVANE_LOG"},
                                                 .cwd = dir.path()});
        const auto analyzed = cli({"analyze", fixture(c.file), "--process", c.process});
        ASSERT_EQ(captured.exit_code, 0) << c.file << ": " << captured.err;
        ASSERT_EQ(analyzed.exit_code, 0) << c.file << ": " << analyzed.err;
        Json from_capture = Json::parse(captured.out);
        Json from_file = Json::parse(analyzed.out);
        // Keeps two empty results from passing as equal.
        EXPECT_GT(from_capture["total_frames"].get<int>(), 0) << c.file;
        from_capture.erase("duration_secs");
        from_file.erase("duration_secs");
        // Whole objects are compared, so a key that only one of the two writes is a failure as
        // well.
        EXPECT_EQ(from_capture, from_file) << c.file;
    }
}

TEST(CliAnalyze, FilesThatAreNotCaptures) {
    test::TempDir dir;
    const auto empty = dir.write("empty.csv", "");
    const auto unknown = dir.write("unknown.csv", "a,b,c\n1,2,3\n");
    // Begins with a proper MangoHud header, so it is the bytes after it that must be refused. The
    // length is given because a plain literal would end at its first NUL: 14 bytes of header line,
    // 4 of \x7f and ELF, 2 NULs. The literal is split after \x7f because E is a hex digit and
    // would be read as part of the escape.
    const auto binary = dir.write("binary.csv", std::string("fps,frametime\n\x7f"
                                                            "ELF\0\0\x01",
                                                            20));
    // The system line of a MangoHud log with no frame header after it.
    const auto headless = dir.write("headless.csv", "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nLinux,,,1,6,,\n");
    // The header is a good one, but the only row has NA where its frame time should be, so no
    // frame is left.
    const auto no_frames = dir.write("none.csv", "Application,MsBetweenPresents\ngame.exe,NA\n");
    const auto long_line = dir.path() / "long.csv";
    {
        // The stream lives in a block of its own so that the file is closed, and so fully written,
        // before the program reads it.
        std::ofstream out(long_line, std::ios::binary);
        out << "Application,MsBetweenPresents\n";
        // One block is already as long as the longest line allowed, 1024 KiB; the file goes on to
        // 64 times that.
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) {
            out << block; // 64 MiB without a line end
        }
    }
    const struct {
        std::vector<std::string> args;
        int exit_code;
        // Compared with the end of stderr, since the path in front of it changes from run to run.
        std::string err;
    } cases[] = {
        {{"analyze"}, 2, "usage: lorvane-cli analyze FILE [--process NAME] [--json]\n"},
        {{"analyze", "a.csv", "b.csv"}, 2, "usage: lorvane-cli analyze FILE [--process NAME] [--json]\n"},
        {{"analyze", "a.csv", "--process"}, 2, "usage: lorvane-cli analyze FILE [--process NAME] [--json]\n"},
        {{"analyze", (dir.path() / "missing.csv").string()},
         1,
         ": it cannot be opened (missing, not a regular file, or not readable)\n"},
        {{"analyze", dir.path().string()}, 1, ": it cannot be opened (missing, not a regular file, or not readable)\n"},
        {{"analyze", empty.string()}, 1, "empty.csv: it is empty\n"},
        {{"analyze", unknown.string()},
         1,
         "unknown.csv: it is neither a PresentMon capture (no MsBetweenPresents, FrameTime or CPUBusy/CPUWait header) "
         "nor a MangoHud log (no fps,frametime header)\n"},
        {{"analyze", binary.string()}, 1, "binary.csv: it holds binary data, not text\n"},
        {{"analyze", headless.string()},
         1,
         "headless.csv: it looks like a MangoHud log but has no fps,frametime header\n"},
        {{"analyze", no_frames.string()}, 1, "none.csv: it holds no frames\n"},
        {{"analyze", long_line.string()}, 1, "long.csv: it has a line longer than 1024 KiB\n"},
        {{"analyze", fixture("pm-main_gold_test_case_5.csv")},
         1,
         "it holds frames of several processes (dwm.exe, PresentBench.exe, steamwebhelper.exe); choose one with "
         "--process NAME\n"},
        {{"analyze", fixture("pm-v1.6.0_gold_test_case_0-unnamed.csv")},
         1,
         "it holds frames of several processes ((unnamed), Presenter.exe); choose one with --process NAME\n"},
        {{"analyze", fixture("pm-main_gold_test_case_5.csv"), "--process", "notepad.exe"},
         1,
         "it holds no frames of notepad.exe\n"},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_TRUE(r.err.ends_with(c.err)) << c.args.back() << ": " << r.err;
    }
}

TEST(CliLaunch, StartsTheProgramReadyToMeasure) {
    test::TempDir dir;
    const auto data = dir.path() / "data";
    const auto user_config = dir.write("config/MangoHud/MangoHud.conf", "fps_limit=60\n");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_DATA_HOME", data.string()}, {"XDG_CONFIG_HOME", (dir.path() / "config").string()}};
    // The program gets MangoHud's set-up as a config file, and its arguments exactly as given (no shell).
    const auto r = cli({"launch", "--", "/bin/sh", "-c", R"(echo "$MANGOHUD_CONFIGFILE|$MANGOHUD"; printf '%s|' "$@")",
                        "sh", "a b", "$HOME", "", "*"},
                       env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto folder = data / "lorvane/mangohud";
    const std::filesystem::path config = r.out.substr(0, r.out.find('|'));
    // The config lies in a folder for this launch alone, data/lorvane/launch-.../MangoHud.conf,
    // beside the log folder that launches share.
    EXPECT_EQ(config.parent_path().parent_path(), data / "lorvane");
    EXPECT_TRUE(config.parent_path().filename().string().starts_with("launch-")) << config;
    EXPECT_EQ(config.filename(), "MangoHud.conf");
    // Only the user may enter the folder.
    EXPECT_EQ(std::filesystem::status(config.parent_path()).permissions(), std::filesystem::perms::owner_all);
    // The empty argument shows as two bars in a row, and `$HOME` and `*` arrive unexpanded, which
    // a shell in between would have changed.
    EXPECT_EQ(r.out, config.string() + "|1\na b|$HOME||*|");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The file can still be read here because a launch does not remove its own folder at the end;
    // the next launch does. Compared whole, so the order counts too: the user's settings first,
    // then those a capture needs.
    EXPECT_EQ(read_file(config), "# Written by lorvane-cli: your MangoHud settings, then what a capture needs.\n"
                                 "fps_limit=60\n# for Lorvane's captures\nlog_interval=0\ncontrol=mangohud-%p\n"
                                 "output_folder=" +
                                     folder.string() + "\nno_display\nfps_sampling_period=1\n");

    // The overlay kept; the user's MANGOHUD_CONFIG goes into the file, and not to the program.
    auto with_variable = env;
    // Given bare in the variable, the option is written to the file as gpu_stats=1.
    with_variable.emplace_back("MANGOHUD_CONFIG", "gpu_stats");
    const auto hud =
        cli({"launch", "--hud", "--", "/bin/sh", "-c", "echo \"[$MANGOHUD_CONFIG]\"; cat \"$MANGOHUD_CONFIGFILE\""},
            with_variable);
    // The brackets hold the program's own $MANGOHUD_CONFIG, which must be empty by then.
    EXPECT_TRUE(hud.out.starts_with("[]\n")) << hud.out;
    EXPECT_NE(hud.out.find("fps_limit=60\n# from MANGOHUD_CONFIG\ngpu_stats=1\n"), std::string::npos) << hud.out;
    // --hud works by leaving no_display out of the file.
    EXPECT_EQ(hud.out.find("no_display"), std::string::npos) << hud.out;

    // An exit code comes back as the program's own.
    EXPECT_EQ(cli({"launch", "--", "/bin/sh", "-c", "exit 7"}, env).exit_code, 7);
}

// Each launch has its own config file: a game started with --hud while
// another runs without leaves that one's file as it was (MangoHud reloads a
// file that changes), even when B is started from within A; and the folder of
// a game still running is kept while those of ended games are removed by the
// next launch.
TEST(CliLaunch, TheOverlayConcernsOnlyTheGameLaunchedWithIt) {
    test::TempDir dir;
    const auto fifo = dir.path() / "gate";
    // A's shell stops at `read x < gate` until the script writes to the FIFO, so A is still
    // running while the two other launches come and go.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A runs until B has been launched and its file read; a bounded wait, not a sleep.
    const std::string script = R"sh(
        "$CLI" launch -- /bin/sh -c 'echo "$MANGOHUD_CONFIGFILE" > a.tmp && mv a.tmp a.path; read x < gate' &
        i=0; while [ ! -s a.path ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
        "$CLI" launch --hud -- /bin/sh -c 'echo "$MANGOHUD_CONFIGFILE"' > b.path
        cp "$(cat b.path)" b.conf
        MANGOHUD_CONFIGFILE="$(cat a.path)" "$CLI" launch --hud -- /bin/sh -c 'cat "$MANGOHUD_CONFIGFILE"' > c.conf
        cp "$(cat a.path)" a.conf
        if [ -d "$(dirname "$(cat a.path)")" ]; then echo kept > a.kept; fi
        echo go > gate; wait)sh";
    // The script uses relative names (gate, a.path), so it has to run inside `dir`. It writes
    // a.tmp and renames it, so the waiting loop, which gives up after about 20 s (400 times 0.05
    // s), cannot see half a path. B's file is copied at once, as B has ended and the launch after
    // it may remove its folder.
    const test::RunOptions options{.env = {{"CLI", test::bin_path("lorvane-cli").string()},
                                           {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                           {"XDG_CONFIG_HOME", (dir.path() / "config").string()}},
                                   .unset_env = {"LORVANE_LOG", "MANGOHUD_CONFIG", "MANGOHUD_CONFIGFILE"},
                                   .cwd = dir.path()};
    const auto r = test::run_process({"/bin/sh", "-c", script}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The first line of a file as a path. A missing or empty file gives an empty path, on which
    // the ASSERTs below stop.
    const auto path_in = [&](const char* name) {
        const auto text = read_file(dir.path() / name).value_or("");
        return std::filesystem::path(text.substr(0, text.find('\n')));
    };
    const auto a = path_in("a.path");
    const auto b = path_in("b.path");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a.parent_path(), b.parent_path());
    // The script looked for the folder while A was still held at the gate; by now A has ended and
    // the question could no longer be asked.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.kept")) << "a running game's folder was removed";
    EXPECT_NE(read_file(dir.path() / "a.conf").value_or("").find("\nno_display\n"), std::string::npos);
    // The fallback is the very word looked for, so a missing file fails here and does not pass as
    // one without no_display.
    EXPECT_EQ(read_file(dir.path() / "b.conf").value_or("no_display").find("no_display"), std::string::npos);
    // Started from within A (its MANGOHUD_CONFIGFILE set): A's file is not taken as the user's settings.
    const auto nested = read_file(dir.path() / "c.conf").value_or("");
    EXPECT_EQ(nested.find("no_display"), std::string::npos) << nested;
    // The first and the last match are the same unless there is a second one. Had A's file been
    // taken over as the user's settings, its log_interval=0 would stand in front of the one
    // written for this launch.
    EXPECT_EQ(nested.find("log_interval=0"), nested.rfind("log_interval=0")) << nested;
    // Both have ended: the next launch removes their folders and keeps its own.
    const auto next = test::run_process(
        {test::bin_path("lorvane-cli").string(), "launch", "--", "/bin/sh", "-c", "echo \"$MANGOHUD_CONFIGFILE\""},
        options);
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_FALSE(std::filesystem::exists(a.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(b.parent_path()));
    // Its own folder stays although its program has already ended.
    EXPECT_TRUE(std::filesystem::exists(next.out.substr(0, next.out.find('\n'))));
}

TEST(CliLaunch, Failures) {
    test::TempDir dir;
    const struct {
        std::vector<std::string> args;
        // The PATH that leads nowhere hides mangohud but not lorvane-cli, which is started by its
        // path. The folder `a:b` passes its colon on to the log folder, whose path has to go into
        // MangoHud's settings.
        std::vector<std::pair<std::string, std::string>> env;
        int exit_code;
        std::string err;
    } cases[] = {
        {{"launch"}, {}, 2, "lorvane-cli: launch needs the program to start\n"},
        {{"launch", "--hud", "--"}, {}, 2, "lorvane-cli: launch needs the program to start\n"},
        {{"launch", "--overlay", "--", "vkcube"}, {}, 2, "lorvane-cli: launch has no option --overlay\n"},
        {{"launch", "--", "vkcube"},
         {{"PATH", "/nonexistent"}, {"XDG_DATA_HOME", dir.path().string()}},
         1,
         "lorvane-cli: mangohud is not installed or not on PATH (Debian: apt-get install mangohud)\n"},
        {{"launch", "--", "vkcube"},
         {{"XDG_DATA_HOME", (dir.path() / "a:b").string()}},
         1,
         "lorvane-cli: the log folder " + (dir.path() / "a:b/lorvane/mangohud").string() +
             " contains one of , : ; = which MangoHud cannot take\n"},
        {{"launch-option", "--verbose"}, {}, 2, "usage: lorvane-cli launch-option [--hud]\n"},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args, c.env);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
        // Compared with the start of stderr here, so a message may be followed by more text.
        EXPECT_TRUE(r.err.starts_with(c.err)) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(CliLaunch, TheSteamLaunchOption) {
    test::TempDir dir;
    const auto plain = cli({"launch-option"}, {{"XDG_DATA_HOME", dir.path().string()}});
    // A fixed file, unlike the folder per start that `launch` makes: the printed line names it and
    // is used again for later starts of the game.
    const auto config = dir.path() / "lorvane/MangoHud.conf";
    EXPECT_EQ(plain.out, "MANGOHUD_CONFIGFILE=" + config.string() + " mangohud %command%\n");
    // The log folder is made along with the line, before a game has run.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "lorvane/mangohud"));
    EXPECT_NE(read_file(config).value_or("").find("\nno_display\n"), std::string::npos);
    // A folder with a space is quoted for the shell Steam runs the line with.
    const auto spaced = dir.path() / "my data";
    // With --hud the settings go to a file of their own, so both lines can be in use at once.
    const auto quoted = cli({"launch-option", "--hud"}, {{"XDG_DATA_HOME", spaced.string()}});
    EXPECT_EQ(quoted.out,
              "MANGOHUD_CONFIGFILE='" + (spaced / "lorvane/MangoHud-hud.conf").string() + "' mangohud %command%\n");
    EXPECT_EQ(read_file(spaced / "lorvane/MangoHud-hud.conf").value_or("").find("no_display"), std::string::npos);
    // Without XDG_DATA_HOME: the home's .local/share.
    const auto home = test::run_process({test::bin_path("lorvane-cli").string(), "launch-option"},
                                        {.env = {{"HOME", dir.path().string()}}, .unset_env = {"XDG_DATA_HOME"}});
    // Run without the `cli` helper, which does not unset XDG_DATA_HOME.
    EXPECT_EQ(home.out, "MANGOHUD_CONFIGFILE=" + (dir.path() / ".local/share/lorvane/MangoHud.conf").string() +
                            " mangohud %command%\n");
}

// What `launch-option` writes never goes through a link planted at its config
// file or its folder: it refuses, with a clear text, and the file the link
// points at (here a 0644 file of root's, as in a system file) stays as it was.
TEST(CliLaunch, NeverWritesThroughALink) {
    const struct {
        const char* what;
        // Called before the program runs, when `lorvane` does not exist yet; each case creates
        // just the folders its link needs.
        std::function<void(const std::filesystem::path& lorvane, const std::filesystem::path& victim)> plant;
        std::string err;
    } cases[] = {
        {"a symbolic link at the config file",
         [](const auto& lorvane, const auto& victim) {
             std::filesystem::create_directories(lorvane);
             std::filesystem::create_symlink(victim, lorvane / "MangoHud.conf");
         },
         "MangoHud.conf is a symbolic link; Lorvane does not write through links (remove it and try again)\n"},
        {"a hard link at the config file",
         [](const auto& lorvane, const auto& victim) {
             std::filesystem::create_directories(lorvane);
             // A hard link looks like any regular file, and only its link count tells that the
             // contents are shared with another name.
             std::filesystem::create_hard_link(victim, lorvane / "MangoHud.conf");
         },
         "MangoHud.conf has other hard links; Lorvane does not write through links (remove it and try again)\n"},
        {"a symbolic link at the data folder",
         [](const auto& lorvane, const auto& victim) {
             // Only the parent is created, as the link has to stand where the folder itself would
             // be.
             std::filesystem::create_directories(lorvane.parent_path());
             std::filesystem::create_directory_symlink(victim.parent_path(), lorvane);
         },
         "lorvane is a symbolic link; Lorvane keeps its files only in a folder of its own\n"},
        {"a symbolic link at the log folder",
         [](const auto& lorvane, const auto& victim) {
             std::filesystem::create_directories(lorvane);
             std::filesystem::create_directory_symlink(victim.parent_path(), lorvane / "mangohud");
         },
         "mangohud is a symbolic link; Lorvane keeps its files only in a folder of its own\n"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // The victim is alone in its folder, so a file created through a linked folder shows up in
        // the count at the end.
        const auto victim = dir.write("system/victim.conf", "kept as it is\n");
        // Set explicitly so that the umask plays no part and a change of mode can be seen.
        std::filesystem::permissions(victim, std::filesystem::perms(0644));
        c.plant(dir.path() / "data/lorvane", victim);
        const auto r = cli({"launch-option"}, {{"XDG_DATA_HOME", (dir.path() / "data").string()}});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        // Both ends are compared because the path between them differs from run to run.
        EXPECT_TRUE(r.err.starts_with("lorvane-cli: ") && r.err.ends_with(c.err)) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(victim), "kept as it is\n") << c.what;
        EXPECT_EQ(std::filesystem::status(victim).permissions(), std::filesystem::perms(0644)) << c.what;
        // Still one entry: nothing was created beside the victim, not even a temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(victim.parent_path()), {}), 1) << c.what;
    }
}

// A data folder of another user is not used, nor a MangoHud.conf of another
// user (root can plant either for anybody).
TEST(CliLaunch, RefusesTheFilesOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    test::TempDir dir;
    const auto theirs = dir.write("theirs/MangoHud.conf", "their_option=1\n");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // MANGOHUD_CONFIGFILE names the file that is to be taken as the user's settings. One that
    // belongs to somebody else costs only a warning: the set-up goes on without it and the exit
    // code is 0.
    const auto skipped = cli({"launch-option"}, {{"XDG_DATA_HOME", (dir.path() / "mine").string()},
                                                 {"MANGOHUD_CONFIGFILE", theirs.string()}});
    EXPECT_EQ(skipped.exit_code, 0) << skipped.err;
    EXPECT_TRUE(skipped.err.ends_with("MangoHud.conf belongs to another user\n")) << skipped.err;
    // The fallback holds the word looked for, so a config that was never written fails the check.
    EXPECT_EQ(read_file(dir.path() / "mine/lorvane/MangoHud.conf").value_or("their_option").find("their_option"),
              std::string::npos);

    std::filesystem::create_directories(dir.path() / "data/lorvane");
    // The data folder is judged more strictly than the settings: if it belongs to somebody else
    // the command ends with 1.
    ASSERT_EQ(::chown((dir.path() / "data/lorvane").c_str(), 65534, 65534), 0);
    const auto r = cli({"launch-option"}, {{"XDG_DATA_HOME", (dir.path() / "data").string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(
        r.err.ends_with("lorvane belongs to another user; Lorvane keeps its files only in a folder of its own\n"))
        << r.err;
    // Root could have written here regardless of the owner, so the missing file shows that the
    // refusal came first.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/lorvane/MangoHud.conf"));
}

// The config file is replaced whole, in a folder only this user can enter.
TEST(CliLaunch, WritesInAPrivateFolder) {
    test::TempDir dir;
    const auto env =
        std::vector<std::pair<std::string, std::string>>{{"XDG_DATA_HOME", (dir.path() / "data").string()}};
    std::filesystem::create_directories(dir.path() / "data/lorvane");
    // Starts out open to others, so the check below shows that an existing folder is narrowed to
    // its owner and not only a new one made that way.
    std::filesystem::permissions(dir.path() / "data/lorvane", std::filesystem::perms(0755));
    ASSERT_EQ(cli({"launch-option"}, env).exit_code, 0);
    // The second run uses the same folder, where it could have overwritten the file of the first
    // or left something behind.
    ASSERT_EQ(cli({"launch-option", "--hud"}, env).exit_code, 0);
    for (const char* folder : {"data/lorvane", "data/lorvane/mangohud"}) {
        EXPECT_EQ(std::filesystem::status(dir.path() / folder).permissions(), std::filesystem::perms::owner_all)
            << folder;
    }
    // Only the file itself: no temporary file left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "data/lorvane")) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order. Sorting goes by byte value, which puts `-` before
    // `.` and capitals before small letters, hence the order of the names expected below.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"MangoHud-hud.conf", "MangoHud.conf", "mangohud"}));
    // The line without the overlay keeps its file as it was: a Steam game started with it shows none.
    EXPECT_NE(read_file(dir.path() / "data/lorvane/MangoHud.conf").value_or("").find("\nno_display\n"),
              std::string::npos);
    EXPECT_EQ(read_file(dir.path() / "data/lorvane/MangoHud-hud.conf").value_or("").find("no_display"),
              std::string::npos);
}

// The user's own MangoHud.conf is taken only as a regular file of theirs:
// a link (to a private file, say), a FIFO or an oversized file is skipped with
// a warning, and the game is still set up.
TEST(CliLaunch, TakesTheUsersSettingsOnlyFromTheirOwnRegularFile) {
    const struct {
        const char* what;
        // Creates the unsuitable file at `config`; `secret` is used only by the case that links to
        // it.
        std::function<void(const std::filesystem::path& config, const std::filesystem::path& secret)> plant;
        std::string warning;
    } cases[] = {
        {"a symbolic link",
         [](const auto& config, const auto& secret) { std::filesystem::create_symlink(secret, config); },
         "MangoHud.conf is a symbolic link\n"},
        {"a FIFO", [](const auto& config, const auto&) { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); },
         "MangoHud.conf is not a regular file\n"},
        {"a file over 1 MiB",
         [](const auto& config, const auto&) { std::ofstream(config) << std::string((1 << 20) + 1, '#'); },
         "MangoHud.conf is larger than 1048576 bytes\n"},
    };
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // program that did so would hang. The oversized file has 1048577 bytes, one more than the
    // limit.
    for (const auto& c : cases) {
        test::TempDir dir;
        // Its option name occurs nowhere else, so finding it in the written config would mean that
        // the link was followed.
        const auto secret = dir.write("private/secret", "secret_option=1\n");
        std::filesystem::permissions(secret, std::filesystem::perms(0600));
        const auto config = dir.path() / "config/MangoHud/MangoHud.conf";
        // Only the folder is made here; the file in it is left to the case.
        std::filesystem::create_directories(config.parent_path());
        c.plant(config, secret);
        const auto r = cli({"launch-option"}, {{"XDG_DATA_HOME", (dir.path() / "data").string()},
                                               {"XDG_CONFIG_HOME", (dir.path() / "config").string()}});
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with("lorvane-cli: warning: your MangoHud settings are not used: ") &&
                    r.err.ends_with(c.warning))
            << c.what << ": " << r.err;
        const auto ours = read_file(dir.path() / "data/lorvane/MangoHud.conf").value_or("");
        // The settings a capture needs are written even though the user's were skipped.
        EXPECT_NE(ours.find("log_interval=0"), std::string::npos) << c.what;
        EXPECT_EQ(ours.find("secret_option"), std::string::npos) << c.what;
        // A run of # can only come from the oversized file, as the comment lines the program
        // writes have a single one.
        EXPECT_EQ(ours.find("###"), std::string::npos) << c.what;
    }
}

} // namespace
} // namespace lorvane

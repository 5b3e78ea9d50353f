// Stands in for PresentMon in tests, where the capture code depends on its
// behaviour: options start with "-", "--" or "/" in any letter case; an unknown
// option is an error (exit 1); a capture replays the rows of one process from
// a recorded CSV at a steady rate, with CRLF line ends and a 4 KiB stdio
// buffer, and creates the output only when the first row is due;
// -terminate_existing_session ends the running capture, which flushes and exits;
// with -session_name, captures of different sessions run side by side and the
// -terminate_existing_session / -stop_existing_session of a session end only it.
//
// Environment:
//   LORVANE_PM_DOUBLE_REPLAY      the CSV to replay (none: capture nothing)
//   LORVANE_PM_DOUBLE_RATE        rows per second (default 2000)
//   LORVANE_PM_DOUBLE_ALL_ROWS    "1": rows of every process, not just -process_name
//   LORVANE_PM_DOUBLE_REJECT      an option name treated as unknown (e.g. no_console_stats)
//   LORVANE_PM_DOUBLE_IGNORE_TERM "1": a capture ignores SIGTERM (a hung PresentMon)
//   LORVANE_PM_DOUBLE_TERM_DELAY_MS a capture asked to end goes on this long first (a slow PresentMon)
//   LORVANE_PM_DOUBLE_REPEAT      the replay's rows are written this many times over (default 1)
//   LORVANE_PM_DOUBLE_ARGV_LOG    file that gets one record per run: "<argc-1>\0" then each argument and "\0"
//
// On Windows, where there are no signals, -terminate_existing_session asks the
// running capture to end through a stop file beside the executable.
#include "presentmon_double/replay.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// One capture at a time per installed double, as PresentMon has one tracing
// session per machine: its pid file lies beside the executable, not in the
// folder it writes to.
std::string beside_executable(const char* name) {
    std::string exe(4096, '\0');
#ifdef _WIN32
    exe.resize(GetModuleFileNameA(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    return exe.substr(0, exe.find_last_of("\\/") + 1) + name;
#else
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
    exe.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return exe.substr(0, exe.rfind('/') + 1) + name;
#endif
}
// Per session: presentmon_double[.<session>].pid / .stop
std::string pid_file;
#ifdef _WIN32
std::string stop_file;
#endif
volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void log_argv(int argc, char** argv) {
    const char* path = env("LORVANE_PM_DOUBLE_ARGV_LOG");
    if (path == nullptr) {
        return;
    }
    std::ofstream log(path, std::ios::binary | std::ios::app);
    log << (argc - 1) << '\0';
    for (int i = 1; i < argc; ++i) {
        log << argv[i] << '\0';
    }
}

struct Options {
    std::string session_name;
    std::string process_name;
    std::string output_file;
    bool stop_existing = false;
    bool terminate_existing = false;
};

std::optional<Options> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string name = pm_double::option_name(args[i]);
        const bool rejected = env("LORVANE_PM_DOUBLE_REJECT") != nullptr && name == env("LORVANE_PM_DOUBLE_REJECT");
        const bool takes_value = name == "process_name" || name == "output_file" || name == "session_name";
        if (takes_value && i + 1 >= args.size()) {
            std::fprintf(stderr, "error: %s requires a value\n", args[i].c_str());
            return std::nullopt;
        }
        if (rejected || !(takes_value || name == "stop_existing_session" || name == "terminate_existing_session" ||
                          name == "no_console_stats")) {
            std::fprintf(stderr, "error: unrecognized argument '%s'\n", args[i].c_str());
            return std::nullopt;
        }
        if (takes_value) {
            (name == "process_name"  ? options.process_name
             : name == "output_file" ? options.output_file
                                     : options.session_name) = args[++i];
        }
        options.stop_existing = options.stop_existing || name == "stop_existing_session";
        options.terminate_existing = options.terminate_existing || name == "terminate_existing_session";
    }
    return options;
}

void sleep_ms(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool file_exists(const std::string& path) {
    return std::ifstream(path).good();
}

// Sends SIGTERM (Windows: the stop file) to the capture recorded in the pid
// file and waits for it to go.
void end_existing_capture() {
    std::ifstream in(pid_file);
    long pid = 0;
    if (!(in >> pid) || pid <= 0 || pid == getpid()) {
        return;
    }
#ifdef _WIN32
    std::ofstream(stop_file) << pid << '\n';
    for (int i = 0; i < 200 && file_exists(pid_file); ++i) {
        sleep_ms(10);
    }
#else
    if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        return;
    }
    for (int i = 0; i < 200 && kill(static_cast<pid_t>(pid), 0) == 0 && file_exists(pid_file); ++i) {
        sleep_ms(10);
    }
#endif
}

// A stop asked for through the stop file (Windows); SIGTERM sets g_stop elsewhere.
bool stop_asked() {
#ifdef _WIN32
    const char* ignore = env("LORVANE_PM_DOUBLE_IGNORE_TERM");
    if ((ignore == nullptr || std::string(ignore) != "1") && file_exists(stop_file)) {
        std::remove(stop_file.c_str());
        g_stop = 1;
    }
#endif
    return g_stop != 0;
}

int capture(const Options& options) {
#ifdef _WIN32
    std::remove(stop_file.c_str()); // left by a stop whose capture had been killed
#endif
    std::ofstream(pid_file) << getpid() << '\n';
    // A console program talks on its standard output; it must not end up in our answers.
    std::printf("Capturing %s to %s\n", options.process_name.c_str(), options.output_file.c_str());
    std::fflush(stdout);
    pm_double::Replay replay;
    if (const char* path = env("LORVANE_PM_DOUBLE_REPLAY")) {
        const char* all = env("LORVANE_PM_DOUBLE_ALL_ROWS");
        replay = pm_double::load_replay(path, all != nullptr && std::string(all) == "1" ? "" : options.process_name);
    }
    const char* rate_text = env("LORVANE_PM_DOUBLE_RATE");
    const double rate = rate_text != nullptr ? std::atof(rate_text) : 2000.0;
    const char* repeat_text = env("LORVANE_PM_DOUBLE_REPEAT");
    const std::size_t total =
        replay.rows.size() * (repeat_text != nullptr ? std::strtoul(repeat_text, nullptr, 10) : 1);
    const char* delay_text = env("LORVANE_PM_DOUBLE_TERM_DELAY_MS");
    const auto delay = std::chrono::milliseconds(delay_text != nullptr ? std::atol(delay_text) : 0);
    pm_double::Writer writer(options.output_file, replay.header);
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> stop_at;
    std::size_t next = 0;
    while (!stop_at || std::chrono::steady_clock::now() < *stop_at) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (; next < total && static_cast<double>(next + 1) <= elapsed * rate; ++next) {
            writer.write_row(replay.rows[next % replay.rows.size()]);
        }
        sleep_ms(5);
        if (!stop_at && stop_asked()) {
            stop_at = std::chrono::steady_clock::now() + delay;
        }
    }
    writer.close();
    std::remove(pid_file.c_str());
    return 0;
}

void install_handlers() {
#ifdef _WIN32
    std::signal(SIGINT, on_signal);
#else
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    const char* ignore = env("LORVANE_PM_DOUBLE_IGNORE_TERM");
    if (ignore != nullptr && std::string(ignore) == "1") {
        action.sa_handler = SIG_IGN;
    }
    sigaction(SIGTERM, &action, nullptr);
#endif
}

} // namespace

int main(int argc, char** argv) {
    log_argv(argc, argv);
    const auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        return 1;
    }
    const std::string session = options->session_name.empty() ? "" : "." + options->session_name;
    pid_file = beside_executable(("presentmon_double" + session + ".pid").c_str());
#ifdef _WIN32
    stop_file = beside_executable(("presentmon_double" + session + ".stop").c_str());
#endif
    if (options->terminate_existing || options->stop_existing) {
        end_existing_capture();
    }
    if (options->terminate_existing) {
        return 0;
    }
    if (options->output_file.empty()) {
        std::fputs("error: -output_file is required by this double\n", stderr);
        return 1;
    }
    install_handlers();
    return capture(*options);
}

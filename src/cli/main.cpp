// lorvane-cli: runs one command of the program without a window and prints
// its answer; also hosts the watch and capture tools.
#include "cli/tools.hpp"
#include "commands/command_table.hpp"
#include "common/log.hpp"
#include "lorvane/version.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace lorvane::cli {

// Control characters are escaped because error text can carry bytes from files or arguments that
// would otherwise act on the terminal. The line feed is added after the escaping, so it still ends
// the line. Writing by length keeps text with a zero byte in it whole.
void print_error(std::string_view text) {
    const std::string shown = log::escape_controls(text) + '\n';
    std::fwrite(shown.data(), 1, shown.size(), stderr);
}

} // namespace lorvane::cli

namespace {

using lorvane::cli::exit_failed;
using lorvane::cli::exit_ok;
using lorvane::cli::exit_usage;
using lorvane::cli::print_error;

// The caller picks the stream: standard output when help was asked for, standard error when the
// usage follows a mistake, so a pipe reading answers doesn't receive it.
void print_usage(std::FILE* to) {
    std::fputs("usage: lorvane-cli COMMAND [JSON-ARGS]\n"
               "       lorvane-cli watch [--interval SECONDS] [--capture [--delay S] --seconds D]\n"
               "       lorvane-cli capture PROCESS [--seconds N] [--json]\n"
               "       lorvane-cli bench PROCESS --passes N --seconds D [--delay S] [--name TEXT] [--json]\n"
               "       lorvane-cli set ID [--exclude PASS | --include PASS | --outlier-pct P] [--json]\n"
               "       lorvane-cli analyze FILE [--process NAME] [--json]\n"
               "       lorvane-cli launch [--hud] -- COMMAND [ARGS...]\n"
               "       lorvane-cli launch-option [--hud]\n"
               "       lorvane-cli history [--json] | show ID [--json]\n"
               "       lorvane-cli export ID [FILE] [--portable] | delete ID\n"
               "       lorvane-cli import FILE [--process NAME] [--name TEXT] | note ID TEXT\n"
               "       lorvane-cli report ITEM... [FILE]   (ITEM: a capture ID or set:ID)\n"
               "       lorvane-cli --version\n"
               "\n"
               "Runs one Lorvane command and prints its JSON answer on standard output.\n"
               "An error is printed on standard error and the exit code is 1.\n"
               "capture, analyze, history and show print a short table on a terminal, and JSON\n"
               "with --json or when standard output is not a terminal (a pipe or a file).\n"
               "JSON-ARGS is a JSON object, e.g. '{\"processName\":\"game.exe\"}'.\n"
               "\n"
               "commands:\n",
               to);
    // The command names come from the dispatcher, so a command added there shows up here by
    // itself. The tools are plain text above and below this loop and have to be edited together
    // with the branches of run().
    for (const std::string& name : lorvane::make_dispatcher().names()) {
        std::fprintf(to, "  %s\n", name.c_str());
    }
    std::fputs("\ntools:\n"
               "  watch     print game-detected / game-exited events as JSON lines until interrupted,\n"
               "            scanning every SECONDS (default 5); with --capture, a game detected while none is\n"
               "            captured is captured S seconds later (default 0) for D seconds, saved in the history\n"
               "  capture   measure a running game's frame rate (Linux: with MangoHud; Windows: with PresentMon),\n"
               "            saved in the history\n"
               "  bench     N captures of D seconds (S seconds apart, to set the scene again) saved as one set:\n"
               "            each pass's figures, their mean, spread and variation, and all frames pooled\n"
               "  set       show a set; leave a pass out of it or take it back, or change how far a pass may\n"
               "            stray from the median (3 % of average FPS and 1% low by default)\n"
               "  analyze   the same figures from an existing PresentMon CSV, MangoHud log or Lorvane capture file\n"
               "  launch    start a program with MangoHud set up for capture (Linux)\n"
               "  launch-option\n"
               "            print the Steam launch option for the same set-up (Linux)\n"
               "  history   list the saved captures, newest first; show ID prints one with its frame times\n"
               "  export    write a saved capture as CSV (to FILE, else into the download folder); with\n"
               "            --portable as Lorvane's capture file, with its facts and sensors, for import\n"
               "  delete    remove a saved capture\n"
               "  import    add a capture file (anything analyze reads) to the history\n"
               "  note      give a saved capture a note (\"\" removes it)\n"
               "  report    write one self-contained HTML report of a capture, a set (set:ID), or of 2 to 8\n"
               "            captures and sets compared with the first, a set by its pooled frames (to FILE,\n"
               "            which must not exist, else into the download folder)\n"
               "\nenvironment: LORVANE_LOG (e.g. info, lorvane_desktop::hardware=debug), LORVANE_LOG_STYLE\n",
               to);
}

// Returns the exit code as well as printing, so a caller can end with `return usage_error(...)`.
int usage_error(const char* message) {
    std::fprintf(stderr, "lorvane-cli: %s\n\n", message);
    print_usage(stderr);
    return exit_usage;
}

// `rest` holds the words after the command name. Exit codes separate the two kinds of failure:
// exit_usage for a malformed call, exit_failed for a name nobody answers or a command that reports
// an error.
int run_command(std::string_view name, std::span<const std::string_view> rest) {
    if (rest.size() > 1) {
        return usage_error("too many arguments: a command takes one JSON argument object at most");
    }
    // With no argument the command receives an empty object rather than null.
    lorvane::Json args = lorvane::Json::object();
    if (!rest.empty()) {
        // The last argument turns exceptions off, so bad JSON comes back as a discarded value to
        // test for. Only the syntax is checked here: `[1]` parses and goes on to the dispatcher.
        args = lorvane::Json::parse(rest.front(), nullptr, false);
        if (args.is_discarded()) {
            return usage_error("JSON-ARGS is not valid JSON");
        }
    }
    const lorvane::Dispatcher dispatcher = lorvane::make_dispatcher();
    const auto answer = dispatcher.dispatch(name, args);
    // An empty answer means that no command has this name. A command that was found but failed
    // gives an answer with `ok` false and its error in `text`.
    if (!answer) {
        print_error(lorvane::not_found_text(name));
        return exit_failed;
    }
    if (!answer->ok) {
        print_error(answer->text);
        return exit_failed;
    }
    // The text is printed as the command gave it, by length, with one line feed added.
    std::fwrite(answer->text.data(), 1, answer->text.size(), stdout);
    std::fputc('\n', stdout);
    return exit_ok;
}

// Tool names are compared before the dispatcher is asked, so a tool hides a dispatcher command of
// the same name. A new tool needs its branch above the final run_command().
int run(const std::vector<std::string_view>& words) {
    if (words.empty()) {
        return usage_error("no command given");
    }
    const std::string_view first = words.front();
    // Taking begin() + 1 is valid because the empty case has returned already; a single word gives
    // an empty span. The span borrows from `words`, which must outlive the call.
    const std::span<const std::string_view> rest(words.begin() + 1, words.end());
    if (first == "--help" || first == "-h" || first == "help") {
        print_usage(stdout);
        return exit_ok;
    }
    if (first == "--version") {
        // The two literals are joined at compile time, so the macro has to expand to a string
        // literal.
        std::puts("lorvane-cli " LORVANE_VERSION_TEXT);
        return exit_ok;
    }
    if (first == "watch") {
        return lorvane::cli::run_watch(rest);
    }
    if (first == "capture") {
        return lorvane::cli::run_capture(rest);
    }
    if (first == "bench") {
        return lorvane::cli::run_bench(rest);
    }
    if (first == "set") {
        return lorvane::cli::run_set(rest);
    }
    // Several tool names share one handler, which is why the name itself is passed on along with
    // the arguments.
    if (lorvane::cli::is_history_tool(first)) {
        return lorvane::cli::run_history(first, rest);
    }
    if (first == "analyze") {
        return lorvane::cli::run_analyze(rest);
    }
    if (first == "launch") {
        return lorvane::cli::run_launch(rest);
    }
    if (first == "launch-option") {
        return lorvane::cli::run_launch_option(rest);
    }
    // Whatever matched nothing above is taken as a command name, so a mistyped tool or option ends
    // in the not-found message and exit_failed, without the usage text.
    return run_command(first, rest);
}

} // namespace

// Skips the program name and hands on views into argv, which stays valid until the process ends.
int main(int argc, char** argv) {
    // An exception that escaped would abort without a word; say what failed instead.
    try {
        // Logging is installed before any command runs, and inside the try so that a failure here
        // is reported too.
        lorvane::log::install();
        return run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        print_error(std::string("lorvane-cli: ") + error.what());
    } catch (...) {
        std::fputs("lorvane-cli: unexpected failure\n", stderr);
    }
    // Reached only after one of the handlers above, since the try block returns the code of run().
    return exit_failed;
}

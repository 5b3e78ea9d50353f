// The program without a usable display: a clear fatal message and a failure
// exit, never a hang or a crash.
#include "support/process.hpp"

#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

TEST(WindowStart, NoDisplayIsAFatalErrorWithAClearMessage) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"no display set", {}},
        {"a display that does not answer", {{"DISPLAY", ":31999"}}},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.env = c.env;
        options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "LORVANE_LOG"};
        options.timeout = std::chrono::seconds(30);
        const ProcessResult result = run_process({bin_path("lorvane").string()}, options);
        EXPECT_GT(result.exit_code, 0) << c.what;
        EXPECT_NE(result.err.find("lorvane: fatal: error while running the application: cannot open a display"),
                  std::string::npos)
            << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
    }
}

} // namespace
} // namespace lorvane::test

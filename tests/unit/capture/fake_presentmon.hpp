// A launcher that records what Capturer asks of PresentMon, with children
// whose ending the test decides. No process is started.
#pragma once

#include "capture/capturer.hpp"
#include "capture/presentmon/presentmon_source.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lorvane::fps_monitor::test {

struct FakeChildState {
    std::string session; // its -session_name
    std::optional<int> exit_code;
    bool killed = false;
};

struct FakePresentMon {
    // How the next capture children behave.
    std::optional<int> exit_at_once; // ends right after its launch with this code
    bool ends_on_terminate = true;   // false: it ignores -terminate_existing_session of its session
    std::optional<OsError> refuse;   // the system refuses the launch

    std::vector<LaunchRequest> requests;
    std::vector<std::shared_ptr<FakeChildState>> captures; // one per capture child, in launch order

    Launcher launcher();
};

} // namespace lorvane::fps_monitor::test

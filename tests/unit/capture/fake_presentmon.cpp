/*
 * Replaces the process launcher in tests: every call is recorded, then refused or answered with an
 * in-memory child. The child and the test share one FakeChildState, so setting exit_code ends a
 * capture from outside. A launch carrying -terminate_existing_session acts on the captures listed
 * so far and does not join them.
 */
#include "fake_presentmon.hpp"

#include <algorithm>
#include <thread>

namespace lorvane::fps_monitor::test {
namespace {

// Empty when the flag is missing or has nothing after it.
std::string session_of(const std::vector<std::string>& args) {
    const auto at = std::find(args.begin(), args.end(), "-session_name");
    return at != args.end() && at + 1 != args.end() ? *(at + 1) : std::string();
}

class FakeChild final : public ChildProcess {
public:
    explicit FakeChild(std::shared_ptr<FakeChildState> state) : m_state(std::move(state)) {}
    // A running child is waited for as long as asked, as a real one would be.
    std::optional<int> wait_for(std::chrono::milliseconds timeout) override {
        if (!m_state->exit_code) {
            std::this_thread::sleep_for(timeout);
        }
        return m_state->exit_code;
    }
    void kill() override {
        if (!m_state->exit_code) {
            m_state->killed = true;
            m_state->exit_code = 137;
        }
    }

private:
    std::shared_ptr<FakeChildState> m_state;
};

} // namespace

Launcher FakePresentMon::launcher() {
    // Holds this, so the FakePresentMon must outlive the launcher and stay in place.
    return [this](const LaunchRequest& request) -> std::expected<std::unique_ptr<ChildProcess>, OsError> {
        // Recorded before the refusal check, so refused launches count too.
        requests.push_back(request);
        if (refuse) {
            return std::unexpected(*refuse);
        }
        auto state = std::make_shared<FakeChildState>();
        state->session = session_of(request.args);
        if (std::ranges::find(request.args, "-terminate_existing_session") != request.args.end()) {
            for (const auto& capture : captures) {
                // A capture that has already ended keeps its code.
                if (ends_on_terminate && !capture->exit_code && capture->session == state->session) {
                    capture->exit_code = 0;
                }
            }
            state->exit_code = 0;
        } else {
            state->exit_code = exit_at_once;
            captures.push_back(state);
        }
        return std::make_unique<FakeChild>(state);
    };
}

} // namespace lorvane::fps_monitor::test

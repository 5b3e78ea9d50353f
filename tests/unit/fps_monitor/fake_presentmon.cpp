/*
 * Imitates PresentMon without a process: the launcher records requests and makes children whose
 * exit codes live in state shared with the fake, so a test can inspect them after the code under
 * test drops the child.
 */
#include "fake_presentmon.hpp"

namespace lorvane::fps_monitor::test {
namespace {

class FakeChild final : public ChildProcess {
public:
    explicit FakeChild(std::shared_ptr<FakeChildState> state) : m_state(std::move(state)) {}
    std::optional<int> wait_for(std::chrono::milliseconds) override { return m_state->exit_code; }
    void kill() override {
        // A child that has already exited keeps its code and is not marked as killed.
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
    // The lambda holds this, so the fake must outlive the launcher.
    return [this](const LaunchRequest& request) -> std::expected<std::unique_ptr<ChildProcess>, OsError> {
        // Recorded before the refusal, so refused launches count too.
        requests.push_back(request);
        if (refuse) {
            return std::unexpected(*refuse);
        }
        auto state = std::make_shared<FakeChildState>();
        if (request.args == std::vector<std::string>{"-terminate_existing_session"}) {
            for (const auto& capture : captures) {
                if (ends_on_terminate && !capture->exit_code) {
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

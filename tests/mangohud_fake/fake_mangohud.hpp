// A stand-in for a game's MangoHud control socket, for tests that need no
// display: it listens on an abstract socket, greets with MangoHud's bytes,
// records what it is sent and answers logging commands as the test says.
// One client at a time, served by its own thread until destroyed.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::test {

struct FakeMangoHudScript {
    bool greet = true;
    bool greet_again = true;    // false: only the first client is greeted, as a game that has paused since
    bool close_at_once = false; // accept, then close: a game ending as we connect
    std::string version = "MangoHud v0.6.8";
    std::function<void()> on_start = [] {};
    // Runs at ":logging=0;"; true answers ":LoggingFinished", false stays silent.
    std::function<bool()> on_stop = [] { return true; };
};

class FakeMangoHud {
public:
    explicit FakeMangoHud(FakeMangoHudScript script);
    ~FakeMangoHud();
    FakeMangoHud(const FakeMangoHud&) = delete;
    FakeMangoHud& operator=(const FakeMangoHud&) = delete;

    const std::string& name() const { return m_name; }
    // Every byte clients sent, in order.
    std::string received() const;
    // How many clients have connected and gone.
    int clients_gone() const { return m_gone; }
    // Ends the connection from our side, as a game that exits does.
    void end_game() { m_end_game = true; }

private:
    void serve();
    void serve_client(int client);

    FakeMangoHudScript m_script;
    std::string m_name;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_end_game{false};
    std::atomic<int> m_gone{0};
    mutable std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};

} // namespace lorvane::test

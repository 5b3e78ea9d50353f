/*
 * Plays the game's end of a control connection from a script. The constructor binds and listens
 * before it starts the thread, so a client can connect as soon as the object exists. serve() takes
 * clients in turn and serve_client() cuts their bytes into messages ending in ";", running the
 * script's callbacks on that thread. The stop and end flags are atomics polled between short
 * waits, and the received text is shared under a mutex.
 */
#include "mangohud_fake/fake_mangohud.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lorvane::test {
namespace {

constexpr int tick_ms = 20;

// MSG_NOSIGNAL keeps a client that has already gone from killing the test process with SIGPIPE.
void send_all(int fd, std::string_view bytes) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

} // namespace

FakeMangoHud::FakeMangoHud(FakeMangoHudScript script) : m_script(std::move(script)) {
    // The pid separates test processes running at once, the counter the fakes within one process.
    static std::atomic<int> counter{0};
    m_name = "lorvane-fake-mangohud-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(&address.sun_path[1], m_name.data(), m_name.size());
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // An abstract name starts with a zero byte and is exactly as long as the length says, so
    // trailing zeros would become part of it. A 27-character name gives 2 + 1 + 27 = 30.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + m_name.size());
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 1) != 0) {
        throw std::runtime_error("cannot listen on the fake MangoHud socket");
    }
    m_thread = std::thread([this] { serve(); });
}

FakeMangoHud::~FakeMangoHud() {
    m_stop = true;
    // Joined before the listener is closed, as serve() may still be polling it.
    m_thread.join();
    ::close(m_listener);
}

std::string FakeMangoHud::received() const {
    const std::lock_guard lock(m_mutex);
    return m_received;
}

void FakeMangoHud::serve() {
    while (!m_stop) {
        pollfd wait{m_listener, POLLIN, 0};
        if (::poll(&wait, 1, tick_ms) <= 0) {
            continue;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        if (!m_script.close_at_once) {
            serve_client(client);
        }
        ::close(client);
        // Counted after the close, so it is still 0 while the first client is served; the greeting
        // relies on that.
        ++m_gone;
    }
}

void FakeMangoHud::serve_client(int client) {
    if (m_script.greet && (m_script.greet_again || m_gone == 0)) {
        send_all(client, ":MangoHudControlVersion=1;:DeviceName:MangoHudVersion=" + m_script.version + ";");
    }
    // Keeps an unfinished message between reads: ":logg" waits here until "ing=1;" arrives.
    std::string pending;
    while (!m_stop) {
        // A game that exits has handled what was sent before: read what is
        // already here, then close.
        const bool ending = m_end_game;
        pollfd wait{client, POLLIN, 0};
        if (::poll(&wait, 1, ending ? 0 : tick_ms) <= 0) {
            if (ending) {
                return;
            }
            continue;
        }
        std::array<char, 512> buffer{};
        const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            return;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        {
            // Released before the callbacks run, so a callback may call received() without
            // deadlock.
            const std::lock_guard lock(m_mutex);
            m_received.append(buffer.data(), static_cast<std::size_t>(n));
        }
        // One read may hold several messages; they are handled in the order sent.
        for (std::size_t end = pending.find(';'); end != std::string::npos; end = pending.find(';')) {
            const std::string message = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            if (message == ":logging=1;") {
                m_script.on_start();
            } else if (message == ":logging=0;" && m_script.on_stop()) {
                send_all(client, ":LoggingFinished");
            }
        }
    }
}

} // namespace lorvane::test

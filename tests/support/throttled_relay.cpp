/*
 * One thread accepts clients on a loopback port and gives each its own relay thread, which carries
 * bytes both ways until one side ends or fails. Client bytes go on at once, server bytes in spaced
 * slices of limited size. Each poll times out, so a quiet connection still sees the stop flag.
 */
#include "throttled_relay.h"

#include "loopback_peer.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 50;
// The answer goes back in slices this often.
constexpr std::chrono::milliseconds kSlice{20};

} // namespace

ThrottledRelay::ThrottledRelay(quint16 serverPort, qint64 bytesPerSecond)
    : m_serverPort(serverPort)
    , m_bytesPerSecond(bytesPerSecond)
{
    m_listener = ListenOnLoopback(m_port);
    m_acceptor = std::thread([this] { Accept(); });
}

ThrottledRelay::~ThrottledRelay()
{
    m_stopping = true;
    // The acceptor adds to m_relays, so it must have ended before that list is walked.
    m_acceptor.join();
    for (std::thread& relay : m_relays)
        relay.join();
    ::close(m_listener);
}

void ThrottledRelay::Accept()
{
    while (!m_stopping) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client >= 0)
            m_relays.emplace_back([this, client] { Relay(client); });
    }
}

void ThrottledRelay::Relay(int client)
{
    const int server = ConnectToLoopback(m_serverPort);
    // At 1000000 bytes a second a slice is 20000 bytes. Below 50 the division gives 0, and a recv
    // of 0 bytes would look like a closed connection, hence the minimum of 1.
    const qint64 sliceBytes = std::max<qint64>(1, m_bytesPerSecond * kSlice.count() / 1000);
    std::vector<char> buffer(size_t(std::max<qint64>(sliceBytes, 4096)));
    auto nextSlice = std::chrono::steady_clock::now();
    bool open = server >= 0;
    while (open && !m_stopping) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, kPollMs) <= 0)
            continue;
        if (p[0].revents) {
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
            open = n > 0 && SendAll(server, buffer.data(), n);
        }
        if (open && p[1].revents) {
            std::this_thread::sleep_until(nextSlice);
            // Counted from now, not from the last due time, so a late slice is not made up by a
            // burst.
            nextSlice = std::chrono::steady_clock::now() + kSlice;
            const ssize_t n = ::recv(server, buffer.data(), size_t(sliceBytes), 0);
            open = n > 0 && SendAll(client, buffer.data(), n);
        }
    }
    ::close(client);
    if (server >= 0)
        ::close(server);
}

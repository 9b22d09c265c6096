#pragma once

// A loopback peer that accepts connections and reads what comes but never answers: a server,
// or a proxy of any kind, that holds its callers. With trickle it sends one byte of an answer
// every half second instead, so an answer starts but never ends.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qelv::testsupport {

class SilentPeer
{
public:
    explicit SilentPeer(bool trickle = false)
        : m_trickle(trickle)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SilentPeer() { stop(); }
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;

    // Closes every connection it holds, which ends the callers' waits.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

    // What the callers sent, over all connections, in the order it came.
    std::string received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    int port = 0; // 0 when the peer could not listen

private:
    void serve()
    {
        std::vector<int> clients;
        auto lastByte = std::chrono::steady_clock::now();
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (int c : clients)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) > 0) {
                if (fds[0].revents & POLLIN) {
                    const int c = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0)
                        clients.push_back(c);
                }
                for (std::size_t i = 1; i < fds.size(); ++i) {
                    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[4096];
                    const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        std::lock_guard lock(m_mutex);
                        m_received.append(buffer, static_cast<std::size_t>(n));
                    } else {
                        // The caller gave up.
                        ::close(fds[i].fd);
                        std::erase(clients, fds[i].fd);
                    }
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (m_trickle && now - lastByte >= std::chrono::milliseconds(500)) {
                lastByte = now;
                for (int c : clients)
                    (void) !::send(c, "H", 1, MSG_NOSIGNAL);
            }
        }
        for (int c : clients)
            ::close(c);
    }

    bool m_trickle;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};

} // namespace qelv::testsupport

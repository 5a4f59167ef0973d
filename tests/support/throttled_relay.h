#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <thread>
#include <vector>

// A relay on 127.0.0.1 in front of a server on the same host that passes
// requests on at once and answers back at a fixed rate, as a slow line
// does, so that a download takes a while whatever this machine's speed.
class ThrottledRelay {
public:
    ThrottledRelay(quint16 serverPort, qint64 bytesPerSecond);
    ~ThrottledRelay();
    ThrottledRelay(const ThrottledRelay&) = delete;
    ThrottledRelay& operator=(const ThrottledRelay&) = delete;

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    void Accept();
    void Relay(int client);

    quint16 m_serverPort;
    qint64 m_bytesPerSecond;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <thread>

// A minimal HTTP peer on 127.0.0.1 for what the reference server cannot
// play: a proxy that answers every request itself, a server whose connection
// breaks in the middle of an answer, or a peer that accepts and then falls
// silent. It records the head of every request it reads.
class LoopbackPeer {
public:
    // Answer: the whole body. Truncated: the body, then the connection
    // closes although the stated length promised more. Silent: nothing.
    enum class Mode { Answer, Truncated, Silent };

    explicit LoopbackPeer(Mode mode, QByteArray answerBody = "peer");
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    quint16 Port() const { return m_port; }
    QList<QByteArray> RequestHeads() const;

private:
    void Serve();

    Mode m_mode;
    QByteArray m_answerBody;
    int m_listener = -1;
    quint16 m_port = 0;
    mutable QMutex m_lock;
    QList<QByteArray> m_heads;
    std::thread m_thread;
};

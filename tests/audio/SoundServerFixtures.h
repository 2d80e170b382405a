#pragma once

#include "app/Recorder.h"

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// A private sink on the desktop's sound server with a source on its monitor: a microphone only this
// test hears: tests running side by side do not hear each other's signals. A silent stream keeps
// the sink running, as a busy desktop does, so capture starts at once.
class TestSink {
public:
    // description: what the sound server tells about the microphone; empty leaves the server's own.
    TestSink(unsigned rate, unsigned channels, const QString& description = {});
    ~TestSink();
    TestSink(const TestSink&) = delete;
    TestSink& operator=(const TestSink&) = delete;

    bool isReady() const { return m_module >= 0; }
    QString sinkName() const { return m_sinkName; }
    QString sourceName() const { return m_sinkName + QStringLiteral("_src"); }
    unsigned rate() const { return m_rate; }
    unsigned channels() const { return m_channels; }
    // Plays a WAV file into the sink in real time; answers once it has been played.
    bool play(const QByteArray& wav) const;
    // Takes the sink and its monitor off the server, as when a microphone is unplugged.
    bool remove();

private:
    QString m_sinkName;
    unsigned m_rate;
    unsigned m_channels;
    int m_module = -1;
    int m_sourceModule = -1;
    QProcess m_keepAlive;
};

// Plays a WAV file into the named sink in real time.
bool playInto(const QString& sink, const QByteArray& wav);

// A sound server of its own with no sources at all: a machine without a microphone.
class SourcelessSoundServer {
public:
    SourcelessSoundServer();
    ~SourcelessSoundServer();
    SourcelessSoundServer(const SourcelessSoundServer&) = delete;
    SourcelessSoundServer& operator=(const SourcelessSoundServer&) = delete;

    bool isReady() const { return m_ready; }
    QString address() const { return QStringLiteral("unix:") + m_socket; }
    // Ends the server, as a crash or a user's restart does; start() brings it back at the same
    // address, empty again.
    void stop();
    bool start();
    // Runs pactl against this server; true when it succeeded.
    bool pactl(const QStringList& arguments) const;

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_server;
    bool m_ready = false;
};

// A socket that accepts connections and never answers: a hung sound server.
class SilentSocket {
public:
    SilentSocket();
    QString address() const { return QStringLiteral("unix:") + m_server.fullServerName(); }
    bool isReady() const { return m_server.isListening(); }

private:
    QTemporaryDir m_dir;
    QLocalServer m_server;
};

// Every chunk the recorder delivered, with whether it arrived on the thread that made the log.
class ChunkLog {
public:
    struct Entry {
        QByteArray bytes;
        bool onOwnerThread = false;
    };

    std::function<void(const QByteArray&)> receiver();
    QList<Entry> entries() const;
    QByteArray joined() const;
    qsizetype byteCount() const;
    // Waits, without an event loop, until at least `bytes` were delivered.
    bool waitForBytes(qsizetype bytes, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex m_lock;
    std::thread::id m_owner = std::this_thread::get_id();
    QList<Entry> m_entries;
};

// Asks the recorder to start and runs this thread's event loop until the answer comes (bounded):
// the answer, or "no answer" when none came in time.
ErrorDescription startAndWaitForAnswer(Recorder& recorder,
                                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

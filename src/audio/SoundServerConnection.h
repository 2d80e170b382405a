#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <pulse/def.h>
#include <vector>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_threaded_mainloop;
struct pa_time_event;

class SoundServerConnection;

// A one-shot timer on the sound-server thread, used with the connection's lock held. Its owner
// stops it before going, so a timer never calls into an object that is gone.
class SoundServerTimer {
public:
    explicit SoundServerTimer(SoundServerConnection& connection)
        : m_connection(connection)
    {
    }
    ~SoundServerTimer();
    SoundServerTimer(const SoundServerTimer&) = delete;
    SoundServerTimer& operator=(const SoundServerTimer&) = delete;

    // Runs fire on the sound-server thread after delay (zero: as soon as the thread is free), in
    // place of whatever was set before.
    void start(std::chrono::microseconds delay, std::function<void()> fire);
    void stop();
    bool isActive() const { return m_event != nullptr; }

private:
    SoundServerConnection& m_connection;
    pa_time_event* m_event = nullptr;
    std::function<void()> m_fire;
};

// The one connection to the sound server (PulseAudio, or PipeWire's PulseAudio service), on the one
// sound-server thread "Voxmere.Audio", shared by everything that talks to the server. It connects
// on construction without waiting; when the server goes away, or does not answer in time, every
// client is told and the connection is tried again every reconnect interval. While it is up nothing
// wakes up unless the server has something to say.
//
// Everything made on the connection (operations, streams, timers) is used with the lock held: on
// the sound-server thread that is always so; any other thread takes a Lock first.
class SoundServerConnection {
public:
    static constexpr std::chrono::milliseconds defaultReconnectInterval{2000};
    // A server that accepts the connection and then says nothing is given up on after this.
    static constexpr std::chrono::milliseconds defaultConnectTimeout{3000};

    enum class State { Connecting, Ready, Down };

    // Something that uses the connection. Its hooks run with the lock held, on the sound-server
    // thread, or inside attach() on the caller's.
    class Client {
    public:
        virtual ~Client() = default;
        // The kinds of server events changed() hears about.
        virtual pa_subscription_mask_t events() const { return PA_SUBSCRIPTION_MASK_NULL; }
        // The connection is ready: at attach() when it already was, and after every reconnect.
        virtual void connected(pa_context* context) = 0;
        // The server went away or could not be reached (also at attach() when it is down): what was
        // asked of it will not be answered; streams on it fail on their own.
        virtual void disconnected() = 0;
        virtual void changed(pa_subscription_event_type_t /*event*/, uint32_t /*index*/) {}
    };

    // Holds the connection's lock; never taken on the sound-server thread, where it is always held.
    class Lock {
    public:
        explicit Lock(const SoundServerConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // server: the server's address, empty for the one the session uses. Never starts a server.
    explicit SoundServerConnection(QString server = {},
                                   std::chrono::milliseconds reconnectInterval = defaultReconnectInterval,
                                   std::chrono::milliseconds connectTimeout = defaultConnectTimeout);
    // Every client has detached by now.
    ~SoundServerConnection();
    SoundServerConnection(const SoundServerConnection&) = delete;
    SoundServerConnection& operator=(const SoundServerConnection&) = delete;

    // The rest with the lock held.

    // Adds a client and tells it at once when the connection is ready or down.
    void attach(Client& client);
    // After this no hook of the client runs; it has cancelled what it asked of the server.
    void detach(Client& client);
    State state() const { return m_state; }
    // The ready context, or null.
    pa_context* context() const;
    // When the connection is down, tries again now instead of at the next interval.
    void connectNow();
    pa_mainloop_api* api() const;
    bool isValid() const { return m_mainloop != nullptr; }

private:
    static void onContextState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* self);

    void connectContext();
    void dropContext();
    void down();
    void subscribe();
    pa_subscription_mask_t wantedEvents() const;

    QString m_server;
    std::chrono::milliseconds m_reconnectInterval;
    std::chrono::milliseconds m_connectTimeout;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    State m_state = State::Down;
    pa_subscription_mask_t m_subscribed = PA_SUBSCRIPTION_MASK_NULL;
    std::vector<Client*> m_clients;
    SoundServerTimer m_reconnect{*this};
    SoundServerTimer m_connectDeadline{*this};
};

// One server operation in flight, used with the lock held. Cancelling it means its callback never
// runs; the owner cancels it before it goes.
class SoundServerOperation {
public:
    SoundServerOperation() = default;
    ~SoundServerOperation() { cancel(); }
    SoundServerOperation(const SoundServerOperation&) = delete;
    SoundServerOperation& operator=(const SoundServerOperation&) = delete;

    // Keeps op in place of the one before (which is cancelled); false when op is null: the server
    // could not be asked.
    bool hold(pa_operation* op);
    // The operation's last callback is running: let it go without cancelling it.
    void finished();
    void cancel();
    bool isPending() const { return m_operation != nullptr; }

private:
    pa_operation* m_operation = nullptr;
};

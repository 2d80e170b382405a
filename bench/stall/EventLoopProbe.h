#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <thread>

// How long the GUI thread's event loop could not answer: a thread of its own posts a probe to the
// loop every interval, and the longest wait between posting and handling is kept.
class EventLoopProbe final : public QObject {
    Q_OBJECT
public:
    explicit EventLoopProbe(std::chrono::microseconds interval = std::chrono::milliseconds(2),
                            QObject* parent = nullptr);
    ~EventLoopProbe() override;

    // The longest wait seen since the last call, in milliseconds; starts the next window.
    double takeLongestMs();

private:
    void sample();

    std::chrono::microseconds m_interval;
    std::atomic<bool> m_running{true};
    std::atomic<std::int64_t> m_longestNs{0};
    std::thread m_thread;
};

#include "EventLoopProbe.h"

#include <QMetaObject>

namespace {

using SteadyClock = std::chrono::steady_clock;

} // namespace

EventLoopProbe::EventLoopProbe(std::chrono::microseconds interval, QObject* parent)
    : QObject(parent)
    , m_interval(interval)
    , m_thread([this] { sample(); })
{
}

EventLoopProbe::~EventLoopProbe()
{
    m_running = false;
    m_thread.join();
}

void EventLoopProbe::sample()
{
    while (m_running) {
        const SteadyClock::time_point posted = SteadyClock::now();
        QMetaObject::invokeMethod(
            this,
            [this, posted] {
                const std::int64_t waited =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - posted).count();
                std::int64_t longest = m_longestNs.load();
                while (waited > longest && !m_longestNs.compare_exchange_weak(longest, waited)) {
                }
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(m_interval);
    }
}

double EventLoopProbe::takeLongestMs()
{
    return static_cast<double>(m_longestNs.exchange(0)) / 1e6;
}

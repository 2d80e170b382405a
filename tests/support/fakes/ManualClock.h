#pragma once

#include "app/Clock.h"

// A clock that moves only when the test says so.
class ManualClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    void advance(double seconds) { m_now = m_now.addMSecs(qint64(seconds * 1000.0)); }
    void set(const QDateTime& now) { m_now = now; }

private:
    QDateTime m_now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
};

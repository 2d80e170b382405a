#pragma once

#include "hotkey/EvdevRecordDecoder.h"

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

// Reads input_event records from one file descriptor (an evdev keyboard, or a pipe in tests) and
// reports the press and release of one key. Owns and closes the descriptor. Auto-repeat records
// and every other kind of record are ignored; after dropped records the key state is asked from
// the device when it can answer. A device that goes away while the key is down reports its release.
class EvdevKeyReader final : public QObject {
    Q_OBJECT
public:
    EvdevKeyReader(int fd, int keyCode, std::function<void(bool isDown)> onChange, QObject* parent = nullptr);
    ~EvdevKeyReader() override;

    bool isReading() const;

private:
    void readAvailable();
    void resynchronise();
    void report(bool isDown);
    void finish();

    int m_fd;
    int m_keyCode;
    std::function<void(bool)> m_onChange;
    std::unique_ptr<QSocketNotifier> m_notifier;
    EvdevRecordDecoder m_decoder;
    bool m_dropping = false;
    bool m_lastDown = false;
};

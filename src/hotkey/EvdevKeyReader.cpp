/*
 * Drains a non-blocking descriptor whenever Qt's event loop finds it readable, has the decoder
 * rebuild whole records and passes on those for the watched key. Ordinary records,
 * resynchronisation and the loss of the device all end in report(), which keeps m_lastDown equal
 * to what the listener was last told. A descriptor of -1 marks the reader as finished and ends the
 * read loop.
 */
#include "hotkey/EvdevKeyReader.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

EvdevKeyReader::EvdevKeyReader(int fd, int keyCode, std::function<void(bool isDown)> onChange, QObject* parent)
    : QObject(parent)
    , m_fd(fd)
    , m_keyCode(keyCode)
    , m_onChange(std::move(onChange))
{
    // readAvailable() reads until EAGAIN; on a blocking descriptor its last read would stall the
    // event loop.
    const int flags = fcntl(m_fd, F_GETFL);
    if (flags >= 0) {
        fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &EvdevKeyReader::readAvailable);
}

EvdevKeyReader::~EvdevKeyReader()
{
    finish();
}

bool EvdevKeyReader::isReading() const
{
    return m_fd >= 0;
}

void EvdevKeyReader::finish()
{
    // The notifier goes first, so it never watches a closed descriptor number that the system may
    // hand out again.
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void EvdevKeyReader::readAvailable()
{
    char buffer[64 * sizeof(input_event)];
    while (m_fd >= 0) {
        const ssize_t count = ::read(m_fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            return;
        }
        if (count <= 0) {
            // End of file, or the device went away (ENODEV when unplugged). A key held on it is
            // let go with it: its release will never be read.
            finish();
            if (m_lastDown) {
                report(false);
            }
            return;
        }
        for (const input_event& record : m_decoder.feed(buffer, static_cast<std::size_t>(count))) {
            if (record.type == EV_SYN && record.code == SYN_DROPPED) {
                m_dropping = true;
                continue;
            }
            if (m_dropping) {
                // Everything up to the next report is stale; the device tells the state afterwards.
                if (record.type == EV_SYN && record.code == SYN_REPORT) {
                    m_dropping = false;
                    resynchronise();
                }
                continue;
            }
            // Value 1 is a press and 0 a release; auto-repeat sends 2.
            if (record.type == EV_KEY && record.code == m_keyCode && (record.value == 0 || record.value == 1)) {
                report(record.value == 1);
            }
        }
    }
}

void EvdevKeyReader::resynchronise()
{
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    if (m_fd < 0 || ioctl(m_fd, EVIOCGKEY(sizeof(keys)), keys) < 0) {
        return;
    }
    // One bit per key code: code 126 is bit 6 of byte 15.
    const bool down = (keys[m_keyCode / 8] & (1U << (m_keyCode % 8))) != 0;
    if (down != m_lastDown) {
        report(down);
    }
}

void EvdevKeyReader::report(bool isDown)
{
    m_lastDown = isDown;
    if (m_onChange) {
        m_onChange(isDown);
    }
}

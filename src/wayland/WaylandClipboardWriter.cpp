#include "wayland/WaylandClipboardWriter.h"

#include "wayland/WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t dataControlVersion = 1;

// write() without the process-wide SIGPIPE a reader that closed early would raise: the signal is
// blocked on this thread for the call and a pending one is taken back.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    const bool alreadyPending = sigismember(&pendingBefore, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, data, size);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && !alreadyPending) {
        const timespec noWait{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return written;
}

} // namespace

// Writes the text to one reader's pipe as the pipe takes it, then closes it; gives up at the deadline.
class WaylandClipboardWriter::Transfer final : public QObject {
public:
    Transfer(int fd, QByteArray data, std::chrono::milliseconds deadline, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_data(std::move(data))
        , m_notifier(fd, QSocketNotifier::Write, this)
    {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        connect(&m_notifier, &QSocketNotifier::activated, this, &Transfer::writeSome);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &Transfer::finish);
        m_deadline.start(deadline);
        writeSome();
    }
    ~Transfer() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

private:
    void writeSome()
    {
        while (m_written < m_data.size()) {
            const ssize_t n = writeWithoutSigpipe(m_fd, m_data.constData() + m_written,
                                                  static_cast<size_t>(m_data.size() - m_written));
            if (n > 0) {
                m_written += n;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                return; // the notifier calls again when there is room
            }
            break; // the reader went away
        }
        finish();
    }
    void finish()
    {
        m_notifier.setEnabled(false);
        m_deadline.stop();
        deleteLater();
    }

    int m_fd;
    QByteArray m_data;
    qsizetype m_written = 0;
    QSocketNotifier m_notifier;
    QTimer m_deadline;
};

WaylandClipboardWriter::WaylandClipboardWriter(WaylandConnection& connection, Timeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_timeouts(timeouts)
{
    if (connection.seat() == nullptr) {
        return;
    }
    m_manager = static_cast<zwlr_data_control_manager_v1*>(
        connection.bind(&zwlr_data_control_manager_v1_interface, dataControlVersion));
    if (m_manager == nullptr) {
        return;
    }
    static const zwlr_data_control_device_v1_listener deviceListener{
        &WaylandClipboardWriter::onDataOffer, &WaylandClipboardWriter::onSelection, &WaylandClipboardWriter::onFinished,
        &WaylandClipboardWriter::onPrimarySelection};
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, connection.seat());
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
    // The first selection event arrives on binding; it is the clipboard as it was, no change.
    m_connection.roundtrip(m_timeouts.confirm);
}

WaylandClipboardWriter::~WaylandClipboardWriter()
{
    dropSource();
    if (m_currentOffer != nullptr) {
        zwlr_data_control_offer_v1_destroy(m_currentOffer);
    }
    if (m_device != nullptr) {
        zwlr_data_control_device_v1_destroy(m_device);
    }
    if (m_manager != nullptr) {
        zwlr_data_control_manager_v1_destroy(m_manager);
    }
    m_connection.flush();
}

const QList<QByteArray>& WaylandClipboardWriter::textMimeTypes()
{
    static const QList<QByteArray> types{QByteArrayLiteral("text/plain;charset=utf-8"),
                                         QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("text/plain"),
                                         QByteArrayLiteral("TEXT"), QByteArrayLiteral("STRING")};
    return types;
}

void WaylandClipboardWriter::setText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    Formats formats;
    for (const QByteArray& type : textMimeTypes()) {
        formats.append({type, utf8});
    }
    offer(std::move(formats));
}

void WaylandClipboardWriter::readContents(qint64, ContentsAnswer answer)
{
    answer(std::nullopt);
}

void WaylandClipboardWriter::setContents(const ClipboardContents& contents)
{
    Formats formats;
    for (const auto& [type, bytes] : contents) {
        formats.append({type.toUtf8(), bytes});
    }
    offer(std::move(formats));
}

void WaylandClipboardWriter::offer(Formats formats)
{
    const quint64 ours = ++m_changeCount;
    dropSource();
    if (m_device == nullptr || !m_connection.isAlive()) {
        return;
    }
    m_formats = std::move(formats);
    static const zwlr_data_control_source_v1_listener sourceListener{&WaylandClipboardWriter::onSend,
                                                                     &WaylandClipboardWriter::onCancelled};
    m_source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(m_source, &sourceListener, this);
    for (const auto& format : std::as_const(m_formats)) {
        zwlr_data_control_source_v1_offer(m_source, format.first.constData());
    }
    zwlr_data_control_device_v1_set_selection(m_device, m_source);
    // The compositor answers with a selection event about our own source; waiting for it here
    // keeps it from being taken later for another program's copy.
    if (!m_connection.roundtrip(m_timeouts.confirm)) {
        dropSource();
    }
    if (m_source != nullptr) {
        m_changeCount = ours;
    }
}

void WaylandClipboardWriter::serve(const char* mimeType, int fd)
{
    const QByteArray type(mimeType);
    const auto format = std::find_if(m_formats.cbegin(), m_formats.cend(),
                                     [&type](const auto& offered) { return offered.first == type; });
    if (m_source == nullptr || format == m_formats.cend()) {
        ::close(fd);
        return;
    }
    new Transfer(fd, format->second, m_timeouts.transfer, this);
}

void WaylandClipboardWriter::dropSource()
{
    if (m_source != nullptr) {
        zwlr_data_control_source_v1_destroy(m_source);
        m_source = nullptr;
        m_connection.flush();
    }
}

void WaylandClipboardWriter::onDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*)
{
    // Offers are only counted: we never read another program's clipboard. Each one is destroyed
    // with the selection (or primary selection) event that names it.
}

void WaylandClipboardWriter::onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<WaylandClipboardWriter*>(data);
    if (self->m_currentOffer != nullptr) {
        zwlr_data_control_offer_v1_destroy(self->m_currentOffer);
    }
    self->m_currentOffer = offer;
    ++self->m_changeCount;
}

void WaylandClipboardWriter::onFinished(void* data, zwlr_data_control_device_v1*)
{
    // The seat is gone: nothing we set can be pasted any more.
    auto* self = static_cast<WaylandClipboardWriter*>(data);
    self->dropSource();
    zwlr_data_control_device_v1_destroy(self->m_device);
    self->m_device = nullptr;
}

void WaylandClipboardWriter::onPrimarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    if (offer != nullptr) {
        zwlr_data_control_offer_v1_destroy(offer);
    }
}

void WaylandClipboardWriter::onSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd)
{
    auto* self = static_cast<WaylandClipboardWriter*>(data);
    if (source != self->m_source) {
        ::close(fd);
        return;
    }
    self->serve(mimeType, fd);
}

void WaylandClipboardWriter::onCancelled(void* data, zwlr_data_control_source_v1* source)
{
    auto* self = static_cast<WaylandClipboardWriter*>(data);
    if (source == self->m_source) {
        self->m_source = nullptr;
    }
    zwlr_data_control_source_v1_destroy(source);
}

#include "insert/QtClipboardWriter.h"

#include "insert/X11ClipboardReader.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QPromise>
#include <QThreadPool>
#include <memory>

QtClipboardWriter::QtClipboardWriter(std::chrono::milliseconds readTime, QObject* parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
    , m_readTime(readTime)
{
    connect(m_clipboard, &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

void QtClipboardWriter::setText(const QString& text)
{
    const quint64 before = m_changeCount;
    m_clipboard->setText(text, QClipboard::Clipboard);
    countOwnChange(before);
}

void QtClipboardWriter::countOwnChange(quint64 before)
{
    if (m_changeCount == before) {
        ++m_changeCount;
    }
}

void QtClipboardWriter::readContents(qint64 maxBytes, ContentsAnswer answer)
{
    // Our own selection is answered from this process's memory, without a round trip.
    if (m_clipboard->ownsClipboard() || QGuiApplication::platformName() != QLatin1String("xcb")) {
        answer(readThroughQt(maxBytes));
        return;
    }
    QPromise<std::optional<ClipboardContents>> promise;
    auto* watcher = new QFutureWatcher<std::optional<ClipboardContents>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, answer = std::move(answer)] {
        watcher->deleteLater();
        answer(watcher->future().resultCount() > 0 ? watcher->future().result() : std::nullopt);
    });
    watcher->setFuture(promise.future());
    // The reader keeps to its own deadline, so the pool's thread is never held for longer.
    auto reader = std::make_shared<X11ClipboardReader>(qgetenv("DISPLAY"), maxBytes, m_readTime);
    auto shared = std::make_shared<decltype(promise)>(std::move(promise));
    QThreadPool::globalInstance()->start([reader, shared] {
        shared->start();
        shared->addResult(reader->read());
        shared->finish();
    });
}

std::optional<ClipboardContents> QtClipboardWriter::readThroughQt(qint64 maxBytes) const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (data == nullptr) {
        return ClipboardContents{};
    }
    ClipboardContents saved;
    qint64 total = 0;
    // Each format is a round trip to the owner while the paste waits; an owner that answers slowly
    // is not waited for format after format.
    QElapsedTimer elapsed;
    elapsed.start();
    for (const QString& format : data->formats()) {
        // Qt's own stand-ins (an image as QImage, …) are made again from the real formats.
        if (format.startsWith(QLatin1String("application/x-qt-"))) {
            continue;
        }
        QByteArray bytes = data->data(format);
        total += format.size() + bytes.size();
        if (total > maxBytes || elapsed.elapsed() > m_readTime.count()) {
            return std::nullopt;
        }
        saved.append({format, std::move(bytes)});
    }
    return saved;
}

void QtClipboardWriter::setContents(const ClipboardContents& contents)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : contents) {
        data->setData(format, bytes);
    }
    const quint64 before = m_changeCount;
    m_clipboard->setMimeData(data.release(), QClipboard::Clipboard); // the clipboard takes ownership
    countOwnChange(before);
}

bool QtClipboardWriter::ownsClipboard() const
{
    return m_clipboard->ownsClipboard();
}

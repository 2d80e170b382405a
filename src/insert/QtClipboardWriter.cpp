#include "insert/QtClipboardWriter.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

QtClipboardWriter::QtClipboardWriter(QObject* parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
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

std::optional<ClipboardContents> QtClipboardWriter::contents(qint64 maxBytes) const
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
        if (total > maxBytes || elapsed.elapsed() > maxReadTime.count()) {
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

#include "insert/QtClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>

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
    // Our own change counts even where the platform does not announce it.
    if (m_changeCount == before) {
        ++m_changeCount;
    }
}

bool QtClipboardWriter::ownsClipboard() const
{
    return m_clipboard->ownsClipboard();
}

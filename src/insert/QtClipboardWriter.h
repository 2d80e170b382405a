#pragma once

#include "app/ClipboardWriter.h"

#include <QObject>
#include <chrono>

class QClipboard;

// The CLIPBOARD selection through QClipboard. This process owns the selection until another
// client takes it, so the text stays available to the paste as long as the application runs.
class QtClipboardWriter final : public QObject, public ClipboardWriter {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultReadTime{1500};

    // readTime bounds reading another program's clipboard: an owner that is slower gets nothing kept.
    explicit QtClipboardWriter(QObject* parent = nullptr)
        : QtClipboardWriter(defaultReadTime, parent)
    {
    }
    explicit QtClipboardWriter(std::chrono::milliseconds readTime, QObject* parent = nullptr);

    void setText(const QString& text) override;
    quint64 clipboardChangeCount() const override { return m_changeCount; }
    bool ownsClipboard() const override;
    // On X11 another program's formats are read on a worker thread over a connection of its own,
    // so the GUI thread never waits for their owner.
    void readContents(qint64 maxBytes, ContentsAnswer answer) override;
    void setContents(const ClipboardContents& contents) override;

private:
    // Counts our own change even where the platform does not announce it.
    void countOwnChange(quint64 before);
    // Through Qt's own clipboard, which waits for the owner on this thread.
    std::optional<ClipboardContents> readThroughQt(qint64 maxBytes) const;

    QClipboard* m_clipboard;
    std::chrono::milliseconds m_readTime;
    quint64 m_changeCount = 0;
};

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
    static constexpr std::chrono::milliseconds maxReadTime{1500};

    explicit QtClipboardWriter(QObject* parent = nullptr);

    void setText(const QString& text) override;
    quint64 clipboardChangeCount() const override { return m_changeCount; }
    bool ownsClipboard() const override;
    // Also nothing when reading the formats takes longer than maxReadTime.
    std::optional<ClipboardContents> contents(qint64 maxBytes) const override;
    void setContents(const ClipboardContents& contents) override;

private:
    // Counts our own change even where the platform does not announce it.
    void countOwnChange(quint64 before);

    QClipboard* m_clipboard;
    quint64 m_changeCount = 0;
};

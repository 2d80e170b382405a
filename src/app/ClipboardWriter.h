#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// Everything a clipboard owner offered: each format's MIME type with its bytes.
using ClipboardContents = QList<std::pair<QString, QByteArray>>;

// The desktop clipboard the dictated text is put on.
class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;
    // Replaces the clipboard contents with plain text.
    virtual void setText(const QString& text) = 0;
    // Counts every change of the clipboard seen by this process, its own included.
    virtual quint64 clipboardChangeCount() const = 0;
    // Whether the clipboard still holds what this process put there: another program that copies
    // something takes the selection away from us.
    virtual bool ownsClipboard() const = 0;
    // A copy of every format the current owner offers; empty when the clipboard is empty, nothing
    // when the formats together (names and bytes) exceed maxBytes or the owner is too slow to read.
    virtual std::optional<ClipboardContents> contents(qint64 maxBytes) const = 0;
    // Takes the clipboard with exactly these formats.
    virtual void setContents(const ClipboardContents& contents) = 0;
};

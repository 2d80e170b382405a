#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// Everything a clipboard owner offered: each format's MIME type with its bytes.
using ClipboardContents = QList<std::pair<QString, QByteArray>>;

// The desktop clipboard the dictated text is put on. GUI thread only.
class ClipboardWriter {
public:
    // What readContents() found: empty when the clipboard is empty, nothing when it could not be
    // kept (too large, or its owner too slow to answer).
    using ContentsAnswer = std::function<void(const std::optional<ClipboardContents>& contents)>;

    virtual ~ClipboardWriter() = default;
    // Replaces the clipboard contents with plain text.
    virtual void setText(const QString& text) = 0;
    // Counts every change of the clipboard seen by this process, its own included.
    virtual quint64 clipboardChangeCount() const = 0;
    // Whether the clipboard still holds what this process put there: another program that copies
    // something takes the selection away from us.
    virtual bool ownsClipboard() const = 0;
    // Copies every format the current owner offers, the formats together (names and bytes) at most
    // maxBytes, without the GUI thread waiting for the owner. The answer comes once on the GUI
    // thread within the writer's read deadline, possibly before readContents() returns.
    virtual void readContents(qint64 maxBytes, ContentsAnswer answer) = 0;
    // Takes the clipboard with exactly these formats.
    virtual void setContents(const ClipboardContents& contents) = 0;
};

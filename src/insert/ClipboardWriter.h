#pragma once

#include <QString>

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
};

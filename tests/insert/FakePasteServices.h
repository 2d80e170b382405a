#pragma once

#include "insert/ActiveWindowClass.h"
#include "insert/ClipboardWriter.h"
#include "insert/KeystrokePoster.h"

#include <QStringList>

class FakeClipboard final : public ClipboardWriter {
public:
    QStringList texts;
    quint64 count = 0;
    bool owned = false;

    void setText(const QString& text) override
    {
        texts.append(text);
        ++count;
        owned = true;
    }
    quint64 clipboardChangeCount() const override { return count; }
    bool ownsClipboard() const override { return owned; }

    // Another program copies something: a change we did not make, and the selection is theirs.
    void takenByAnotherProgram()
    {
        ++count;
        owned = false;
    }
};

class FakeKeystrokes final : public KeystrokePoster {
public:
    bool available = true;
    bool succeeds = true;
    // One entry per paste: whether Shift was held.
    std::vector<bool> pastes;

    bool canPost() const override { return available; }
    bool postPaste(bool withShift) override
    {
        pastes.push_back(withShift);
        return succeeds;
    }
};

class FakeActiveWindow final : public ActiveWindowClass {
public:
    QString windowClass;
    QString activeWindowClass() const override { return windowClass; }
};

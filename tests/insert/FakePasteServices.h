#pragma once

#include "app/ActiveWindowClass.h"
#include "app/ClipboardWriter.h"
#include "app/KeystrokePoster.h"

#include <QStringList>
#include <utility>
#include <vector>

class FakeClipboard final : public ClipboardWriter {
public:
    QStringList texts;
    quint64 count = 0;
    bool owned = false;
    // What the clipboard offers now, and the size contents() claims it has.
    ClipboardContents held;
    qint64 heldBytes = 0;
    // Every setContents() call, in order.
    QList<ClipboardContents> restored;

    void setText(const QString& text) override
    {
        texts.append(text);
        ++count;
        owned = true;
        held = {{QStringLiteral("text/plain"), text.toUtf8()}};
        heldBytes = held.first().second.size();
    }
    quint64 clipboardChangeCount() const override { return count; }
    bool ownsClipboard() const override { return owned; }
    // False: the owner never answers, and the read waits until answerRead() gives the writer's
    // deadline answer (nothing).
    bool ownerAnswers = true;
    ContentsAnswer pendingRead;

    void readContents(qint64 maxBytes, ContentsAnswer answer) override
    {
        if (!ownerAnswers) {
            pendingRead = std::move(answer);
            return;
        }
        answer(heldBytes > maxBytes ? std::nullopt : std::optional<ClipboardContents>(held));
    }
    // The deadline of a read the owner never answered.
    void answerRead()
    {
        if (auto answer = std::exchange(pendingRead, nullptr)) {
            answer(std::nullopt);
        }
    }
    void setContents(const ClipboardContents& contents) override
    {
        restored.append(contents);
        held = contents;
        ++count;
        owned = true;
    }

    // Another program copies something: a change we did not make, and the selection is theirs.
    void takenByAnotherProgram(ClipboardContents offered = {}, qint64 bytes = 0)
    {
        ++count;
        owned = false;
        held = std::move(offered);
        heldBytes = bytes;
    }
};

class FakeKeystrokes final : public KeystrokePoster {
public:
    bool available = true;
    bool succeeds = true;
    // Keys of the last paste still on their way to the desktop.
    bool inFlight = false;
    QString reason;
    // One entry per paste: whether Shift was held.
    std::vector<bool> pastes;

    bool canPost() const override { return available; }
    QString unavailableReason() const override { return reason; }
    bool postPaste(bool withShift) override
    {
        pastes.push_back(withShift);
        return succeeds;
    }
    bool keysInFlight() const override { return inFlight; }
};

class FakeActiveWindow final : public ActiveWindowClass {
public:
    QString windowClass;
    quint64 id = 0x400001;
    bool terminal = false;
    WindowIdentity activeWindow() const override { return {id, windowClass, terminal}; }
    // With deferConfirmations, questions about the front wait until answerConfirmations().
    bool deferConfirmations = false;
    mutable std::vector<Confirmed> confirmations;
    void confirmActiveWindow(Confirmed answer) const override
    {
        if (deferConfirmations) {
            confirmations.push_back(std::move(answer));
        } else {
            answer(activeWindow());
        }
    }
    void answerConfirmations(const WindowIdentity& front)
    {
        for (Confirmed& answer : std::exchange(confirmations, {})) {
            answer(front);
        }
    }
};

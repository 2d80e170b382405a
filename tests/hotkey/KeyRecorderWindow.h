#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <vector>

// A focused window of another application, as far as the keys it receives go.
class KeyRecorderWindow final : public QWidget {
public:
    struct Received {
        int keyCode; // evdev
        bool isDown;
        quint32 modifiers; // the X modifier state the event carried (before its own change)
    };

    KeyRecorderWindow()
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(200, 100);
    }

    // Shows the window and waits until the window manager has given it the keyboard focus.
    bool showFocused()
    {
        show();
        raise();
        activateWindow();
        return QTest::qWaitForWindowActive(this, 5000);
    }

    const std::vector<Received>& all() const { return m_received; }
    bool received(int keyCode, bool isDown) const { return count(keyCode, isDown) > 0; }
    int count(int keyCode, bool isDown) const
    {
        int n = 0;
        for (const Received& r : m_received) {
            n += (r.keyCode == keyCode && r.isDown == isDown) ? 1 : 0;
        }
        return n;
    }
    bool waitForRelease(int keyCode, int atLeast = 1)
    {
        return QTest::qWaitFor([&] { return count(keyCode, false) >= atLeast; }, 5000);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { record(event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { record(event, false); }

private:
    void record(QKeyEvent* event, bool isDown)
    {
        m_received.push_back({static_cast<int>(event->nativeScanCode()) - 8, isDown, event->nativeModifiers()});
        event->accept();
    }

    std::vector<Received> m_received;
};

#pragma once

#include "accessibility/AccessibleFocus.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QDBusMessage;

// Follows the front window and its focused widget on the accessibility bus (AT-SPI), which GTK, Qt
// and VTE programs serve on X11 and Wayland alike, for desktops whose compositor does not say which
// window is in front. It asks the bus for the "active" and "focused" state changes, takes one look
// at the desktop when it starts, and publishes what it knows after every change. Meant for a
// thread of its own: every call it makes blocks that thread only, each with a deadline and all
// calls about one event within a budget; an application that does not answer in time leaves the
// window unknown.
class AtspiFocusTracker final : public QObject {
    Q_OBJECT

public:
    struct Deadlines {
        // One call to the bus or to an application.
        std::chrono::milliseconds call{300};
        // All calls made about one event, or for the first look at the desktop.
        std::chrono::milliseconds budget{1500};
        // Each report from the bus is taken in this much later: a stand-in, in tests, for a bus
        // that lags behind the desktop on a busy machine. None by default.
        std::chrono::milliseconds eventHoldBack{0};
    };
    using Publish = std::function<void(const WindowIdentity& front)>;
    using Note = std::function<void(const QString& line)>;

    // At most this many objects are looked at when searching a window for its focused widget.
    static constexpr int maxSearchedObjects = 400;
    // How deep an object may sit below its window.
    static constexpr int maxDepth = 48;
    // At most this many applications, and windows of each, are looked at.
    static constexpr int maxApplications = 128;
    static constexpr int maxWindowsPerApplication = 64;

    AtspiFocusTracker(Deadlines deadlines, Publish publish, Note note, QObject* parent = nullptr);
    ~AtspiFocusTracker() override;

public Q_SLOTS:
    // Connects to the accessibility bus, has programs expose their widgets, asks for the events and
    // takes the first look. Without a bus it publishes an unknown window and stays idle.
    void start();

public:
    // The window in front now, asked of the bus rather than taken from the last report (which may
    // still be on its way): the window known in front is asked whether it still is, and if not the
    // desktop is searched, within one budget. Publishes and answers what it found.
    WindowIdentity confirmFront();

private Q_SLOTS:
    void onStateChanged(const QDBusMessage& message);
    void handleStateChanged(const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Object {
        QString bus;
        QString path;
    };
    class Budget;

    bool connectToBus();
    void enableToolkits();
    void registerEvents();
    void firstLook();
    // Searches the desktop for the active window and takes it as the one in front; false when none
    // was found within the budget. Our own windows count only when no other window is active.
    bool lookForActiveWindow(Budget& budget);
    void activate(const Object& window, Budget& budget);
    // Whether the application on this bus name is this process.
    bool isOurs(const QString& bus, Budget& budget);
    void onActive(const Object& object, bool active);
    void onFocused(const Object& object, bool focused);

    std::optional<QDBusMessage> call(const Object& object, const QString& interface, const QString& method,
                                     const QVariantList& arguments, Budget& budget);
    std::optional<Object> parentOf(const Object& object, Budget& budget);
    std::optional<Object> applicationOf(const Object& object, Budget& budget);
    // The object's top-level window: the ancestor right below its application.
    std::optional<Object> windowOf(const Object& object, Budget& budget);
    QList<Object> childrenOf(const Object& object, Budget& budget);
    std::optional<QList<uint>> statesOf(const Object& object, Budget& budget);
    std::optional<uint> roleOf(const Object& object, Budget& budget);
    // The name of the application object belongs to, asked once per application.
    QString applicationName(const Object& object, Budget& budget);
    // The focused widget inside window, searched breadth first within the limits above.
    std::optional<Object> focusedWidgetIn(const Object& window, Budget& budget);
    void publish();

    const Deadlines m_deadlines;
    Publish m_publish;
    Note m_note;
    QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
    AccessibleFocus m_focus;
    QHash<QString, QString> m_applicationNames;
    QHash<QString, QString> m_applicationRoots;
    QHash<QString, bool> m_ownBuses;
};

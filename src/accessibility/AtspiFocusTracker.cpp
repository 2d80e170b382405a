#include "accessibility/AtspiFocusTracker.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>
#include <QUuid>
#include <unistd.h>

namespace {

const QString launcherService = QStringLiteral("org.a11y.Bus");
const QString launcherPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString desktopPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString objectEventInterface = QStringLiteral("org.a11y.atspi.Event.Object");

// AT-SPI's numbers for the role and the two states looked at.
constexpr uint roleTerminal = 60;
constexpr uint stateActive = 1;
constexpr uint stateFocused = 12;
constexpr uint stateShowing = 25;

bool hasState(const QList<uint>& words, uint state)
{
    const qsizetype word = state / 32;
    return word < words.size() && (words.at(word) & (1u << (state % 32))) != 0;
}

QVariant unwrapped(QVariant value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

// The time left for the calls about one event: each call gets the smaller of its own deadline and
// what remains.
class AtspiFocusTracker::Budget {
public:
    Budget(std::chrono::milliseconds total, std::chrono::milliseconds perCall)
        : m_left(total)
        , m_perCall(perCall)
    {
    }
    bool spent() const { return m_left.hasExpired(); }
    int nextCallMs() const
    {
        const qint64 left = m_left.remainingTime();
        return static_cast<int>(std::max<qint64>(1, std::min<qint64>(left, m_perCall.count())));
    }

private:
    QDeadlineTimer m_left;
    std::chrono::milliseconds m_perCall;
};

AtspiFocusTracker::AtspiFocusTracker(Deadlines deadlines, Publish publish, Note note, QObject* parent)
    : QObject(parent)
    , m_deadlines(deadlines)
    , m_publish(std::move(publish))
    , m_note(std::move(note))
    , m_connectionName(QStringLiteral("voxmere-accessibility-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

AtspiFocusTracker::~AtspiFocusTracker()
{
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

void AtspiFocusTracker::start()
{
    if (m_bus) {
        return;
    }
    if (!connectToBus()) {
        publish();
        return;
    }
    enableToolkits();
    // Subscribed before the first look, so a change during it is not missed; only the two states
    // of interest travel, not the flood of others.
    for (const QString& state : {QStringLiteral("active"), QStringLiteral("focused")}) {
        m_bus->connect(QString(), QString(), objectEventInterface, QStringLiteral("StateChanged"), {state}, QString(),
                       this, SLOT(onStateChanged(QDBusMessage)));
    }
    m_bus->connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                   SLOT(onNameOwnerChanged(QString, QString, QString)));
    registerEvents();
    firstLook();
}

bool AtspiFocusTracker::connectToBus()
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(launcherService, launcherPath, launcherService, QStringLiteral("GetAddress"));
    const QDBusMessage answer =
        QDBusConnection::sessionBus().call(ask, QDBus::Block, static_cast<int>(m_deadlines.call.count()));
    const QString address = answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
                                ? answer.arguments().constFirst().toString()
                                : QString();
    if (address.isEmpty() || address.size() > 4096) {
        m_note(QStringLiteral("accessibility bus unavailable"));
        return false;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_note(QStringLiteral("accessibility bus unreachable"));
        return false;
    }
    m_bus = bus;
    return true;
}

void AtspiFocusTracker::enableToolkits()
{
    // GTK programs always serve the bus; Qt programs only while the desktop's accessibility switch
    // is on, and they read it when they start. Screen readers turn it on the same way.
    QDBusMessage get =
        QDBusMessage::createMethodCall(launcherService, launcherPath, propertiesInterface, QStringLiteral("Get"));
    get.setArguments({statusInterface, QStringLiteral("IsEnabled")});
    const QDBusMessage enabled =
        QDBusConnection::sessionBus().call(get, QDBus::Block, static_cast<int>(m_deadlines.call.count()));
    if (enabled.type() != QDBusMessage::ReplyMessage || enabled.arguments().isEmpty() ||
        unwrapped(enabled.arguments().constFirst()).toBool()) {
        return;
    }
    QDBusMessage set =
        QDBusMessage::createMethodCall(launcherService, launcherPath, propertiesInterface, QStringLiteral("Set"));
    set.setArguments({statusInterface, QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))});
    const QDBusMessage done =
        QDBusConnection::sessionBus().call(set, QDBus::Block, static_cast<int>(m_deadlines.call.count()));
    m_note(done.type() == QDBusMessage::ReplyMessage
               ? QStringLiteral("accessibility switched on for programs started from now on")
               : QStringLiteral("accessibility could not be switched on"));
}

void AtspiFocusTracker::registerEvents()
{
    // Programs send events only for kinds some listener registered.
    for (const QString& event :
         {QStringLiteral("object:state-changed:active"), QStringLiteral("object:state-changed:focused")}) {
        QDBusMessage message = QDBusMessage::createMethodCall(registryService, registryPath, registryService,
                                                              QStringLiteral("RegisterEvent"));
        message.setArguments({event, QStringList(), QString()});
        QDBusMessage answer = m_bus->call(message, QDBus::Block, static_cast<int>(m_deadlines.call.count()));
        if (answer.type() == QDBusMessage::ErrorMessage) {
            // Registries before 2.50 take the event's name alone.
            message.setArguments({event});
            answer = m_bus->call(message, QDBus::Block, static_cast<int>(m_deadlines.call.count()));
        }
        if (answer.type() == QDBusMessage::ErrorMessage) {
            m_note(QStringLiteral("accessibility events not registered: ") + answer.errorName().left(120));
        }
    }
}

void AtspiFocusTracker::firstLook()
{
    Budget budget(m_deadlines.budget, m_deadlines.call);
    lookForActiveWindow(budget);
    publish();
}

bool AtspiFocusTracker::lookForActiveWindow(Budget& budget)
{
    std::optional<Object> ownActive;
    const QList<Object> applications = childrenOf({registryService, desktopPath}, budget);
    for (qsizetype a = 0; a < applications.size() && a < maxApplications && !budget.spent(); ++a) {
        const Object& application = applications.at(a);
        m_applicationRoots.insert(application.bus, application.path);
        const QList<Object> windows = childrenOf(application, budget);
        for (qsizetype w = 0; w < windows.size() && w < maxWindowsPerApplication && !budget.spent(); ++w) {
            const Object& window = windows.at(w);
            const std::optional<QList<uint>> states = statesOf(window, budget);
            if (!states || !hasState(*states, stateActive)) {
                continue;
            }
            // Our own window may still say it is active a moment after it lost the focus.
            if (isOurs(window.bus, budget)) {
                ownActive = window;
                continue;
            }
            activate(window, budget);
            return true;
        }
    }
    if (ownActive) {
        activate(*ownActive, budget);
        return true;
    }
    return false;
}

void AtspiFocusTracker::activate(const Object& window, Budget& budget)
{
    m_focus.windowActivated({window.bus, window.path}, applicationName(window, budget));
    isOurs(window.bus, budget);
    if (const std::optional<Object> widget = focusedWidgetIn(window, budget)) {
        m_focus.widgetFocused({window.bus, window.path}, roleOf(*widget, budget) == roleTerminal);
    }
}

WindowIdentity AtspiFocusTracker::confirmFront()
{
    if (!m_bus) {
        return m_focus.identity();
    }
    Budget budget(m_deadlines.budget, m_deadlines.call);
    const std::optional<AccessibleFocus::Window> known = m_focus.activeWindow();
    bool stillInFront = false;
    if (known) {
        const std::optional<QList<uint>> states = statesOf({known->bus, known->path}, budget);
        // Ours is asked of the desktop again: our own report is the one most likely behind.
        stillInFront = states && hasState(*states, stateActive) && !isOurs(known->bus, budget);
    }
    if (!stillInFront && !lookForActiveWindow(budget) && known) {
        const std::optional<QList<uint>> states = statesOf({known->bus, known->path}, budget);
        if (states && !hasState(*states, stateActive)) {
            m_focus.windowDeactivated(*known);
        }
    }
    publish();
    WindowIdentity front = m_focus.identity();
    if (const std::optional<AccessibleFocus::Window> active = m_focus.activeWindow()) {
        front.ours = m_ownBuses.value(active->bus, false);
    }
    return front;
}

bool AtspiFocusTracker::isOurs(const QString& bus, Budget& budget)
{
    if (const auto known = m_ownBuses.constFind(bus); known != m_ownBuses.constEnd()) {
        return *known;
    }
    if (!m_bus || budget.spent()) {
        return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    ask.setArguments({bus});
    const QDBusMessage answer = m_bus->call(ask, QDBus::Block, budget.nextCallMs());
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty() ||
        answer.arguments().constFirst().metaType() != QMetaType::fromType<uint>()) {
        return false;
    }
    const bool ours = answer.arguments().constFirst().toUInt() == static_cast<uint>(::getpid());
    if (m_ownBuses.size() >= 2 * maxApplications) {
        m_ownBuses.clear();
    }
    m_ownBuses.insert(bus, ours);
    return ours;
}

void AtspiFocusTracker::onStateChanged(const QDBusMessage& message)
{
    if (m_deadlines.eventHoldBack.count() > 0) {
        QTimer::singleShot(m_deadlines.eventHoldBack, this, [this, message] { handleStateChanged(message); });
        return;
    }
    handleStateChanged(message);
}

void AtspiFocusTracker::handleStateChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || message.service().isEmpty() || message.path().isEmpty()) {
        return;
    }
    const QString state = arguments.at(0).toString();
    const bool on = arguments.at(1).toInt() != 0;
    const Object object{message.service(), message.path()};
    if (state == QLatin1String("active")) {
        onActive(object, on);
    } else if (state == QLatin1String("focused")) {
        onFocused(object, on);
    }
}

void AtspiFocusTracker::onActive(const Object& object, bool active)
{
    Budget budget(m_deadlines.budget, m_deadlines.call);
    // Only a top-level window makes a window active; a widget reporting "active" does not.
    const std::optional<Object> window = windowOf(object, budget);
    if (!window || window->path != object.path) {
        return;
    }
    if (active) {
        m_focus.windowActivated({object.bus, object.path}, applicationName(object, budget));
        isOurs(object.bus, budget);
    } else {
        m_focus.windowDeactivated({object.bus, object.path});
    }
    publish();
}

void AtspiFocusTracker::onFocused(const Object& object, bool focused)
{
    Budget budget(m_deadlines.budget, m_deadlines.call);
    const std::optional<Object> window = windowOf(object, budget);
    if (!window) {
        return;
    }
    if (focused) {
        const std::optional<uint> role = roleOf(object, budget);
        if (!role) {
            return;
        }
        m_focus.widgetFocused({window->bus, window->path}, *role == roleTerminal);
    }
    // Not every toolkit reports its window's activation (Qt 6 leaves it out when the window is
    // activated as it appears), but each reports the focus that comes and goes with it: the
    // window's own state says whether it is the active one.
    const std::optional<QList<uint>> states = statesOf(*window, budget);
    if (!states) {
        return;
    }
    if (hasState(*states, stateActive)) {
        m_focus.windowActivated({window->bus, window->path}, applicationName(*window, budget));
        isOurs(window->bus, budget);
    } else {
        m_focus.windowDeactivated({window->bus, window->path});
    }
    publish();
}

void AtspiFocusTracker::onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner)
{
    if (!name.startsWith(QLatin1Char(':')) || !newOwner.isEmpty()) {
        return;
    }
    m_applicationNames.remove(name);
    m_applicationRoots.remove(name);
    m_ownBuses.remove(name);
    const bool wasInFront = m_focus.activeWindow() && m_focus.activeWindow()->bus == name;
    m_focus.applicationGone(name);
    if (wasInFront) {
        publish();
    }
}

std::optional<QDBusMessage> AtspiFocusTracker::call(const Object& object, const QString& interface,
                                                    const QString& method, const QVariantList& arguments,
                                                    Budget& budget)
{
    if (!m_bus || budget.spent()) {
        return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(object.bus, object.path, interface, method);
    message.setArguments(arguments);
    // Never start a program for a name that is gone.
    message.setAutoStartService(false);
    const QDBusMessage answer = m_bus->call(message, QDBus::Block, budget.nextCallMs());
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        return std::nullopt;
    }
    return answer;
}

namespace {

std::optional<QPair<QString, QString>> objectReference(const QVariant& value)
{
    const QVariant inner = unwrapped(value);
    if (inner.metaType() != QMetaType::fromType<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = inner.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)")) {
        return std::nullopt;
    }
    QString bus;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> bus >> path;
    argument.endStructure();
    return qMakePair(bus, path.path());
}

} // namespace

std::optional<AtspiFocusTracker::Object> AtspiFocusTracker::parentOf(const Object& object, Budget& budget)
{
    const std::optional<QDBusMessage> answer = call(object, propertiesInterface, QStringLiteral("Get"),
                                                    {accessibleInterface, QStringLiteral("Parent")}, budget);
    if (!answer) {
        return std::nullopt;
    }
    const auto reference = objectReference(answer->arguments().constFirst());
    if (!reference || reference->second.isEmpty() || reference->second == nullPath) {
        return std::nullopt;
    }
    return Object{reference->first.isEmpty() ? object.bus : reference->first, reference->second};
}

std::optional<AtspiFocusTracker::Object> AtspiFocusTracker::applicationOf(const Object& object, Budget& budget)
{
    if (const auto known = m_applicationRoots.constFind(object.bus); known != m_applicationRoots.constEnd()) {
        return Object{object.bus, *known};
    }
    const std::optional<QDBusMessage> answer =
        call(object, accessibleInterface, QStringLiteral("GetApplication"), {}, budget);
    if (!answer) {
        return std::nullopt;
    }
    const auto reference = objectReference(answer->arguments().constFirst());
    if (!reference || reference->second.isEmpty() || reference->second == nullPath) {
        return std::nullopt;
    }
    m_applicationRoots.insert(object.bus, reference->second);
    return Object{object.bus, reference->second};
}

std::optional<AtspiFocusTracker::Object> AtspiFocusTracker::windowOf(const Object& object, Budget& budget)
{
    const std::optional<Object> application = applicationOf(object, budget);
    if (!application || application->path == object.path) {
        return std::nullopt;
    }
    Object current = object;
    for (int depth = 0; depth < maxDepth; ++depth) {
        const std::optional<Object> parent = parentOf(current, budget);
        if (!parent || parent->bus != object.bus) {
            return std::nullopt;
        }
        if (parent->path == application->path) {
            return current;
        }
        current = *parent;
    }
    return std::nullopt;
}

QList<AtspiFocusTracker::Object> AtspiFocusTracker::childrenOf(const Object& object, Budget& budget)
{
    QList<Object> children;
    const std::optional<QDBusMessage> answer =
        call(object, accessibleInterface, QStringLiteral("GetChildren"), {}, budget);
    if (!answer) {
        return children;
    }
    const QVariant value = answer->arguments().constFirst();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
        return children;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(so)")) {
        return children;
    }
    argument.beginArray();
    while (!argument.atEnd() && children.size() < maxSearchedObjects) {
        QString bus;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> bus >> path;
        argument.endStructure();
        if (!path.path().isEmpty() && path.path() != nullPath) {
            children.append({bus.isEmpty() ? object.bus : bus, path.path()});
        }
    }
    argument.endArray();
    return children;
}

std::optional<QList<uint>> AtspiFocusTracker::statesOf(const Object& object, Budget& budget)
{
    const std::optional<QDBusMessage> answer =
        call(object, accessibleInterface, QStringLiteral("GetState"), {}, budget);
    if (!answer) {
        return std::nullopt;
    }
    const QVariant value = answer->arguments().constFirst();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("au")) {
        return std::nullopt;
    }
    QList<uint> words;
    argument.beginArray();
    while (!argument.atEnd() && words.size() < 4) {
        uint word = 0;
        argument >> word;
        words.append(word);
    }
    argument.endArray();
    return words;
}

std::optional<uint> AtspiFocusTracker::roleOf(const Object& object, Budget& budget)
{
    const std::optional<QDBusMessage> answer = call(object, accessibleInterface, QStringLiteral("GetRole"), {}, budget);
    if (!answer || answer->arguments().constFirst().metaType() != QMetaType::fromType<uint>()) {
        return std::nullopt;
    }
    return answer->arguments().constFirst().toUInt();
}

QString AtspiFocusTracker::applicationName(const Object& object, Budget& budget)
{
    if (const auto known = m_applicationNames.constFind(object.bus); known != m_applicationNames.constEnd()) {
        return *known;
    }
    const std::optional<Object> application = applicationOf(object, budget);
    if (!application) {
        return {};
    }
    const std::optional<QDBusMessage> answer = call(*application, propertiesInterface, QStringLiteral("Get"),
                                                    {accessibleInterface, QStringLiteral("Name")}, budget);
    if (!answer) {
        return {};
    }
    const QString name = AccessibleFocus::cleanApplicationName(unwrapped(answer->arguments().constFirst()).toString());
    m_applicationNames.insert(object.bus, name);
    return name;
}

std::optional<AtspiFocusTracker::Object> AtspiFocusTracker::focusedWidgetIn(const Object& window, Budget& budget)
{
    QList<Object> queue{window};
    QList<int> depths{0};
    for (qsizetype next = 0; next < queue.size() && next < maxSearchedObjects && !budget.spent(); ++next) {
        const Object object = queue.at(next);
        if (next > 0) {
            const std::optional<QList<uint>> states = statesOf(object, budget);
            if (states && hasState(*states, stateFocused)) {
                return object;
            }
            // What is not on screen (closed menus, hidden tabs) holds no focus.
            if (!states || !hasState(*states, stateShowing)) {
                continue;
            }
        }
        if (depths.at(next) >= maxDepth) {
            continue;
        }
        for (const Object& child : childrenOf(object, budget)) {
            if (queue.size() >= maxSearchedObjects) {
                break;
            }
            queue.append(child);
            depths.append(depths.at(next) + 1);
        }
    }
    return std::nullopt;
}

void AtspiFocusTracker::publish()
{
    if (m_publish) {
        WindowIdentity front = m_focus.identity();
        if (const std::optional<AccessibleFocus::Window> active = m_focus.activeWindow()) {
            front.ours = m_ownBuses.value(active->bus, false);
        }
        m_publish(front);
    }
}

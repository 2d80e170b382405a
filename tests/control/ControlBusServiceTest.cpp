/*
 * Drives the control service over the session bus as a client and checks what arrives behind it. A
 * call passes from a separate client connection through the bus to ControlBusService and on to
 * ControlCommands, which works the hotkey source or the paste callback; the hotkey callbacks
 * record what they hear in events. Service and client share one thread, so the event loop has to
 * run while a reply is awaited. Cases with other command callbacks first unregister the fixture's
 * service, as the bus name can have one owner at a time.
 */
#include "control/ControlBusService.h"

#include "app/CompositeHotkeySource.h"
#include "control/ControlCommands.h"
#include "control/ControlHotkeySource.h"
#include "support/LineProcess.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

namespace {

const QString P = QStringLiteral("pressed");
const QString R = QStringLiteral("released");
const QString C = QStringLiteral("cancel");

class ControlBusServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        // Heard as the coordinator hears it, through the composite hotkey.
        hotkey.add(HotkeySourceKind::ControlCommands, source);
        hotkey.setCallbacks({[this] { events.append(P); }, [this] { events.append(R); }, [this] { events.append(C); }});
        hotkey.start(HotkeyChoice::RightSuper);
        // An empty text means success. A failure here keeps the test body from running, since no
        // call could be answered.
        ASSERT_EQ(service.registerOn(QDBusConnection::sessionBus()), QString());
    }

    // From a connection of its own, so every call goes through the bus daemon like any other
    // program's, and the test's event loop keeps serving while it waits.
    static QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        // connectToBus returns the existing connection for a name it knows, so later calls share
        // this one.
        QDBusConnection client =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("control-test-client"));
        QDBusMessage message =
            QDBusMessage::createMethodCall(QString::fromLatin1(ControlBusService::serviceName),
                                           QString::fromLatin1(ControlBusService::objectPath), interface, method);
        message.setArguments(arguments);
        // A blocking call would stop the very loop that has to serve it. The wait is a second
        // longer than the call's own timeout, so a missing answer normally arrives as an error
        // reply first.
        QDBusPendingCall pending = client.asyncCall(message, 5000);
        if (!QTest::qWaitFor([&pending] { return pending.isFinished(); }, 6000)) {
            ADD_FAILURE() << "no reply to " << method.toStdString();
        }
        // If the wait failed, this is a message of type InvalidMessage, which is neither a reply
        // nor an error.
        return pending.reply();
    }
    static QDBusMessage command(const QString& method)
    {
        return call(QString::fromLatin1(ControlBusService::interfaceName), method);
    }
    // A reply does not prove that the hotkey callbacks have run, so events still queued are
    // processed before the list is read.
    QStringList eventsAfterQueue()
    {
        QCoreApplication::processEvents();
        return events;
    }

    QStringList events;
    int pastes = 0;
    // From here on each member refers to ones above it: commands to source, and service to
    // commands. Destruction runs the other way, so the service goes before what it calls.
    ControlHotkeySource source;
    CompositeHotkeySource hotkey;
    // The second callback does the paste. An empty result means success; a non-empty one is the
    // reason for a refusal.
    ControlCommands commands{source,
                             {{},
                              [this] {
                                  ++pastes;
                                  return QByteArray();
                              },
                              {},
                              {}}};
    ControlBusService service{commands};
};

TEST_F(ControlBusServiceTest, MethodsWorkTheHotkeyLikeTheKeyboard)
{
    for (const char* method : {"Press", "Press", "Release", "Release", "Toggle", "Cancel"}) {
        const QDBusMessage reply = command(QString::fromLatin1(method));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method << " " << reply.errorMessage().toStdString();
    }
    // The first Press and the first Release count, their repeats do not. Toggle adds a full press
    // and release, which gives four events, and Cancel adds none while it is not enabled.
    EXPECT_EQ(eventsAfterQueue(), (QStringList{P, R, P, R})) << "doubled presses and a stray cancel do nothing";

    hotkey.setCancelEnabled(true); // a recording runs
    command(QStringLiteral("Cancel"));
    // mid(4) leaves out the four events from the loop above.
    EXPECT_EQ(eventsAfterQueue().mid(4), QStringList{C});

    EXPECT_EQ(command(QStringLiteral("PasteLast")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(pastes, 1);
}

TEST_F(ControlBusServiceTest, ACallerOfAnotherUidIsRefused)
{
    // The session bus admits only its own user, so another uid cannot even connect here; the
    // service is told to expect a different one instead, which is what such a caller looks like.
    service.setAllowedUid(::getuid() + 1);
    for (const char* method : {"Toggle", "Press", "Release", "Cancel", "PasteLast"}) {
        const QDBusMessage reply = command(QString::fromLatin1(method));
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << method;
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")) << method;
    }
    // The refusal has to come before the command acts, not just replace its answer.
    EXPECT_TRUE(eventsAfterQueue().isEmpty());
    EXPECT_EQ(pastes, 0);
}

TEST_F(ControlBusServiceTest, PasteLastWithoutAWayToPasteIsAnErrorNotASuccess)
{
    // Frees the bus name, without which the second service could not register.
    service.unregister();
    // No callbacks are set, so there is nothing to call for a paste. That is reported as
    // Unavailable, apart from the Refused error for a callback that declines.
    ControlCommands bare(source, {});
    ControlBusService bareService(bare);
    ASSERT_EQ(bareService.registerOn(QDBusConnection::sessionBus()), QString());
    const QDBusMessage reply = command(QStringLiteral("PasteLast"));
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("local.tarvek.Voxmere1.Error.Unavailable"));
}

TEST_F(ControlBusServiceTest, ARefusedCommandIsAnErrorThatSaysWhy)
{
    service.unregister();
    // The second callback answers PasteLast and the third is asked for Toggle and Press. The text
    // they return reaches the caller unchanged as the error message.
    ControlCommands refusing(source, {{},
                                      [] { return QByteArrayLiteral("nothing-to-paste"); },
                                      [] { return QByteArrayLiteral("not-configured"); },
                                      {}});
    ControlBusService refusingService(refusing);
    ASSERT_EQ(refusingService.registerOn(QDBusConnection::sessionBus()), QString());
    for (const auto& [method, reason] : {std::pair{"Toggle", "not-configured"}, std::pair{"Press", "not-configured"},
                                         std::pair{"PasteLast", "nothing-to-paste"}}) {
        const QDBusMessage reply = command(QString::fromLatin1(method));
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << method;
        EXPECT_EQ(reply.errorName(), QStringLiteral("local.tarvek.Voxmere1.Error.Refused")) << method;
        EXPECT_EQ(reply.errorMessage(), QString::fromLatin1(reason)) << method;
    }
    // The reason is asked for before the hotkey is worked, so a refused Press leaves no event
    // behind.
    EXPECT_TRUE(eventsAfterQueue().isEmpty());
}

TEST_F(ControlBusServiceTest, StatePropertyAndItsChangeSignals)
{
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString interface = QString::fromLatin1(ControlBusService::interfaceName);
    const QDBusMessage idle = call(properties, QStringLiteral("Get"), {interface, QStringLiteral("State")});
    ASSERT_EQ(idle.type(), QDBusMessage::ReplyMessage) << idle.errorMessage().toStdString();
    // The property comes wrapped in a D-Bus variant, hence the two steps. value(0) on an empty
    // reply gives an invalid QVariant, so the comparison fails instead of reading out of range.
    EXPECT_EQ(idle.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("idle"));

    // An outside watcher, as a panel applet or a script would watch.
    LineProcess monitor;
    ASSERT_TRUE(
        monitor.start(QStringLiteral("dbus-monitor"),
                      {QStringLiteral("--session"), QStringLiteral("type='signal',path='/local/tarvek/Voxmere'")}));
    // dbus-monitor gives up its own bus name when it begins to monitor, and the NameLost line
    // shows that moment. A state change sent earlier could be missed.
    ASSERT_FALSE(
        monitor.waitForLine([](const QString& line) { return line.contains(QStringLiteral("NameLost")); }, 5000)
            .isEmpty())
        << "dbus-monitor did not start: " << monitor.standardError().toStdString();

    commands.setState(DictationState::Recording);
    const auto seen = [&monitor](const QString& text) {
        return !monitor.waitForLine([text](const QString& line) { return line.contains(text); }, 5000).isEmpty();
    };
    // One change sends two signals: the standard PropertiesChanged, which carries the interface
    // name and the new value, and the service's own StateChanged.
    EXPECT_TRUE(seen(QStringLiteral("interface=org.freedesktop.DBus.Properties; member=PropertiesChanged")));
    EXPECT_TRUE(seen(QStringLiteral("string \"local.tarvek.Voxmere1\"")));
    EXPECT_TRUE(seen(QStringLiteral("string \"recording\"")));
    EXPECT_TRUE(seen(QStringLiteral("interface=local.tarvek.Voxmere1; member=StateChanged")));

    // A late reader gets no signal, so the property itself has to hold the new state as well.
    const QDBusMessage recording = call(properties, QStringLiteral("Get"), {interface, QStringLiteral("State")});
    EXPECT_EQ(recording.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("recording"));
}

} // namespace

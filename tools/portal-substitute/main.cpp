// portal-substitute: owns org.freedesktop.portal.Desktop on the session bus it is given and
// answers the GlobalShortcuts and RemoteDesktop calls the way the options say.

#include "PortalSubstitute.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <cstdio>

// Turns the command line into a Behaviour, hands it to one PortalSubstitute and then lets the
// event loop drive that object. The order matters: options are checked before the bus is touched,
// the object is registered before the bus name is claimed, and READY is printed only once the name
// is owned. A process waiting for READY can therefore send calls straight away. A bad ANSWER ends
// with exit code 2, a bus failure with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in for the desktop portal. Each ANSWER is one of: grant (Response 0), deny (1, the user "
        "cancelled), other (2), silent (reply, but no Response), no-reply (no method reply at all), garbage "
        "(Response 0 with results of the wrong types).\n"
        "Test hooks on the bus, interface local.tarvek.PortalSubstitute1 at /org/freedesktop/portal/desktop: "
        "Activate(s id), Deactivate(s id), ActivateForeign(s id), ActivateMalformed(), ChangeTrigger(s), "
        "ChangeTriggerMalformed(s), CloseSessions().\n"
        "Prints READY, then one line per call (CREATE_SESSION, BIND, SELECT_DEVICES, START, KEY, "
        "SESSION_CLOSED_BY_CLIENT, ...) and VIOLATION lines for calls that break the documented interfaces."));
    parser.addHelpOption();
    // The third argument makes the option take a value and the fourth is its default, so leaving
    // out --create yields "grant". Options declared without a value name, such as --no-keyboard,
    // are plain flags.
    const QCommandLineOption create(QStringLiteral("create"), QStringLiteral("CreateSession answer."),
                                    QStringLiteral("ANSWER"), QStringLiteral("grant"));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("BindShortcuts answer."),
                                  QStringLiteral("ANSWER"), QStringLiteral("grant"));
    const QCommandLineOption select(QStringLiteral("select"), QStringLiteral("SelectDevices answer."),
                                    QStringLiteral("ANSWER"), QStringLiteral("grant"));
    const QCommandLineOption start(QStringLiteral("start"), QStringLiteral("RemoteDesktop Start answer."),
                                   QStringLiteral("ANSWER"), QStringLiteral("grant"));
    const QCommandLineOption trigger(QStringLiteral("trigger-description"),
                                     QStringLiteral("The trigger reported as bound (default: the preferred one)."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption noKeyboard(QStringLiteral("no-keyboard"),
                                        QStringLiteral("Start grants no keyboard device."));
    const QCommandLineOption noShortcuts(QStringLiteral("without-global-shortcuts"),
                                         QStringLiteral("Offer no GlobalShortcuts interface (an older desktop)."));
    const QCommandLineOption noToken(QStringLiteral("no-restore-token"),
                                     QStringLiteral("Start hands back no restore token (as xdg-desktop-portal 1.16 "
                                                    "for RemoteDesktop version 1)."));
    const QCommandLineOption holdKeys(QStringLiteral("hold-key-answers"),
                                      QStringLiteral("Answer each NotifyKeyboardKeysym only on the control call "
                                                     "AnswerKey."));
    parser.addOptions({create, bind, select, start, trigger, noKeyboard, noShortcuts, noToken, holdKeys});
    // Does not return for --help or an unknown option: it prints its text and ends the process, so
    // the code below sees only well-formed options.
    parser.process(app);

    PortalSubstitute::Behaviour behaviour;
    // Pairs each option with the address of the field it fills, so one loop parses all four. With
    // --bind deny, the text "deny" is parsed into behaviour.bind.
    const std::pair<const QCommandLineOption*, PortalSubstitute::Answer*> answers[] = {{&create, &behaviour.create},
                                                                                       {&bind, &behaviour.bind},
                                                                                       {&select, &behaviour.select},
                                                                                       {&start, &behaviour.start}};
    for (const auto& [option, answer] : answers) {
        if (!PortalSubstitute::parseAnswer(parser.value(*option), *answer)) {
            std::fprintf(stderr, "unknown answer '%s' for --%s\n", qPrintable(parser.value(*option)),
                         qPrintable(option->names().constFirst()));
            return 2;
        }
    }
    // Empty when the option is absent, which means the preferred trigger is echoed.
    behaviour.triggerDescription = parser.value(trigger);
    behaviour.withoutKeyboard = parser.isSet(noKeyboard);
    behaviour.withoutGlobalShortcuts = parser.isSet(noShortcuts);
    behaviour.withoutRestoreToken = parser.isSet(noToken);
    behaviour.holdKeyAnswers = parser.isSet(holdKeys);

    QDBusConnection bus = QDBusConnection::sessionBus();
    // sessionBus() returns an object even when connecting failed, so the state has to be asked
    // for.
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    // The behaviour is passed by value, so it must be complete here; later changes to the local
    // would have no effect.
    PortalSubstitute substitute(bus, behaviour);
    // SubPath also routes calls on paths below this one to the same object, as needed for request
    // and session handles. Registering before claiming the name means that a client which sees the
    // name finds an object behind it.
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &substitute,
                                   QDBusConnection::SubPath)) {
        std::fprintf(stderr, "cannot register the portal object\n");
        return 1;
    }
    // Takes the name over from a substitute that is still going away, and lets the next one take it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = bus.interface()->registerService(
        QStringLiteral("org.freedesktop.portal.Desktop"), QDBusConnectionInterface::ReplaceExistingService,
        QDBusConnectionInterface::AllowReplacement);
    // An invalid reply means the call itself failed. Any value but ServiceRegistered means another
    // process still holds the name, for example an owner that does not allow replacement.
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "org.freedesktop.portal.Desktop is taken\n");
        return 1;
    }
    std::puts("READY");
    // Stdout is usually block-buffered when it is a pipe, so without the flush READY could stay in
    // the buffer while the event loop runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// asr-substitute: a local stand-in for the streaming speech-recognition service, for tests and
// manual runs. It serves WebSocket over TLS on 127.0.0.1, checks everything the client sends and
// answers as scripted. See --help.

#include "Report.h"
#include "Script.h"
#include "SubstituteServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <unistd.h>

namespace {

// Returns an empty array both for a file that cannot be opened and for one that is empty. Callers
// need no separate error path, because a certificate or key built from empty data is null and the
// check in main() catches that.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message goes to stderr and the status is handed back rather than passed to exit(), so main()
// ends with "return usageError(...)" and its locals are destroyed normally. 64 stays distinct from
// the 0 and 2 that the stdin watch uses.
int usageError(const QString& text)
{
    std::fprintf(stderr, "asr-substitute: %s\n", text.toUtf8().constData());
    return 64;
}

} // namespace

// Works in a fixed order: parse options, fill the script, load the TLS material, listen, announce
// the port, run the event loop. Each failed check returns before the PORT line, so a caller that
// has read that line knows the setup succeeded.
int main(int argc, char** argv)
{
    // Must exist before the parser processes its arguments and before any socket or notifier is
    // created, since those depend on the application object and its event loop.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local substitute for the streaming speech-recognition service.\n"
                       "Prints \"PORT n\" once listening, then one line per event; protocol violations are "
                       "printed as \"VIOLATION …\" lines and make the exit status 2.\n"
                       "In the sequence framing the phases are: connect (the answer to the full request), audio "
                       "(the first audio packet) and finish (the last packet); session is not reached.\n"
                       "Actions for --at PHASE=ACTION (\"the expected event\" is the one the phase normally answers "
                       "with):\n") +
        actionHelp());
    parser.addHelpOption();
    const QCommandLineOption certOption(QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."),
                                        QStringLiteral("path"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Server private key (PEM)."),
                                       QStringLiteral("path"));
    // The default "0" makes an omitted --port behave like an explicit 0: the system chooses the
    // port, and the PORT line tells the caller which one it got.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption transcriptOption(QStringLiteral("transcript"), QStringLiteral("Final transcript."),
                                              QStringLiteral("text"));
    const QCommandLineOption atOption(QStringLiteral("at"),
                                      QStringLiteral("Misbehave at a phase (connect, session, audio, finish), "
                                                     "e.g. session=silent. Repeatable."),
                                      QStringLiteral("phase=action"));
    const QCommandLineOption refuseOption(QStringLiteral("refuse"),
                                          QStringLiteral("Refuse every upgrade with this HTTP status."),
                                          QStringLiteral("status"));
    const QCommandLineOption refuseUpgradeOption(
        QStringLiteral("refuse-upgrade"),
        QStringLiteral("Refuse every upgrade as the service does, with a JSON body and a log id: 401 (wrong key), "
                       "403 (resource not granted), 429 (quota), 503 (service trouble)."),
        QStringLiteral("status"));
    const QCommandLineOption refuseResourceOption(
        QStringLiteral("refuse-resource"),
        QStringLiteral("Refuse upgrades asking for this resource id with the service's 403 \"requested resource not "
                       "granted\". Repeatable."),
        QStringLiteral("resource"));
    const QCommandLineOption refusalBodyOption(
        QStringLiteral("refusal-body"),
        QStringLiteral("The body of those refusals instead: a text, or garbage (not JSON), huge (256 KiB) or slow "
                       "(announced, never sent)."),
        QStringLiteral("body"));
    const QCommandLineOption closeAfterErrorOption(
        QStringLiteral("close-after-error"),
        QStringLiteral("Close the connection (1000) right after every error frame, as the service ends a failed "
                       "session."));
    const QCommandLineOption delayOption(QStringLiteral("delay"), QStringLiteral("Delay every answer."),
                                         QStringLiteral("ms"));
    const QCommandLineOption plainOption(QStringLiteral("plain"), QStringLiteral("Send payloads uncompressed."));
    const QCommandLineOption finalEmptyOption(QStringLiteral("final-empty"),
                                              QStringLiteral("The final result carries no text."));
    const QCommandLineOption noInterimOption(QStringLiteral("no-interim"), QStringLiteral("Send no interim results."));
    const QCommandLineOption recordAudioOption(
        QStringLiteral("record-audio"),
        QStringLiteral(
            "Write the PCM of every audio frame received, in arrival order, to this file (emptied at start)."),
        QStringLiteral("path"));
    // The "event|sequence|both" text is only the placeholder shown in the help. QCommandLineParser
    // does not enforce it, so the value is compared by hand after parsing.
    const QCommandLineOption dialectOption(
        QStringLiteral("dialect"),
        QStringLiteral("The framing the endpoint speaks: event (numbered events, the default), sequence (the "
                       "published sequence-numbered packets) or both (whichever the client's first frame uses)."),
        QStringLiteral("event|sequence|both"), QStringLiteral("event"));
    const QCommandLineOption otherDialectOption(
        QStringLiteral("other-dialect"),
        QStringLiteral("What the endpoint does with a connection in the framing it does not speak: refuse (an error "
                       "frame 45000001, the default), silent (no answer at all) or close (closes with 1000)."),
        QStringLiteral("refuse|silent|close"), QStringLiteral("refuse"));
    const QCommandLineOption frameSizeOption(
        QStringLiteral("frame-size"),
        QStringLiteral("Send every message in WebSocket frames of at most this many bytes."), QStringLiteral("bytes"));
    const QCommandLineOption stdinOption(QStringLiteral("exit-on-stdin-eof"),
                                         QStringLiteral("Exit when stdin closes (status 2 after a violation)."));
    parser.addOptions({refuseUpgradeOption, refuseResourceOption, refusalBodyOption, closeAfterErrorOption});
    parser.addOptions({certOption, keyOption, portOption, transcriptOption, atOption, refuseOption, delayOption,
                       plainOption, finalEmptyOption, noInterimOption, recordAudioOption, dialectOption,
                       otherDialectOption, frameSizeOption, stdinOption});
    // Every option has to be registered by now. process() ends the program itself for --help, an
    // unknown option or a missing value, so the code below sees only well-formed options.
    parser.process(app);

    Script script;
    // The isSet() guard keeps the default transcript of Script when the option is absent; an
    // explicitly empty value still replaces it.
    if (parser.isSet(transcriptOption)) {
        script.transcript = parser.value(transcriptOption);
    }
    // values() yields each --at in command-line order. addAction() returns an empty string on
    // success, and the first phrase it rejects ends the run with its message.
    for (const QString& phrase : parser.values(atOption)) {
        const QString problem = script.addAction(phrase);
        if (!problem.isEmpty()) {
            return usageError(problem);
        }
    }
    // An omitted option has an empty value here, which toInt() turns into 0; text that is not a
    // number gives 0 too. The same holds for the other numeric options below.
    script.refuseStatus = parser.value(refuseOption).toInt();
    script.refuseUpgrade = parser.value(refuseUpgradeOption).toInt();
    script.refusedResources = parser.values(refuseResourceOption);
    script.refusalBody = parser.value(refusalBodyOption);
    script.closeAfterError = parser.isSet(closeAfterErrorOption);
    script.delayMs = parser.value(delayOption).toInt();
    script.plain = parser.isSet(plainOption);
    script.finalEmpty = parser.isSet(finalEmptyOption);
    script.interim = !parser.isSet(noInterimOption);
    const QString dialect = parser.value(dialectOption);
    if (dialect != QLatin1String("event") && dialect != QLatin1String("sequence") && dialect != QLatin1String("both")) {
        return usageError(QStringLiteral("--dialect must be event, sequence or both"));
    }
    // Each flag is set by excluding the opposite word: "event" gives true/false, "sequence"
    // false/true and "both" true/true. This relies on the check above, since any other word would
    // switch both on.
    script.speaksEvent = dialect != QLatin1String("sequence");
    script.speaksSequence = dialect != QLatin1String("event");
    script.otherDialect = parser.value(otherDialectOption);
    if (!QStringList{QStringLiteral("refuse"), QStringLiteral("silent"), QStringLiteral("close")}.contains(
            script.otherDialect)) {
        return usageError(QStringLiteral("--other-dialect must be refuse, silent or close"));
    }
    script.frameSize = parser.value(frameSizeOption).toLongLong();
    // Opening with Truncate empties the file and proves it writable before any client connects.
    // The handle closes at the end of this block and only the path goes into the script. A run
    // that fails on a later check has already emptied the file.
    if (parser.isSet(recordAudioOption)) {
        script.audioRecordPath = parser.value(recordAudioOption);
        QFile record(script.audioRecordPath);
        if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return usageError(QStringLiteral("cannot write --record-audio file: ") + record.errorString());
        }
    }

    const QSslCertificate certificate(readFile(parser.value(certOption)), QSsl::Pem);
    // QSslKey must be told the algorithm and is null when the data does not fit it, so EC is tried
    // first and RSA second.
    QSslKey key(readFile(parser.value(keyOption)), QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        key = QSslKey(readFile(parser.value(keyOption)), QSsl::Rsa, QSsl::Pem);
    }
    // One message covers an omitted option, an unreadable file and content that is not PEM, as all
    // of them end in a null object.
    if (certificate.isNull() || key.isNull()) {
        return usageError(QStringLiteral("--cert and --key must name a PEM certificate and its private key"));
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates

    // Declared before the server that is handed it, so it is destroyed after the server.
    Report report;
    SubstituteServer server(script, tls, report);
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(parser.value(portOption).toUInt()))) {
        return usageError(QStringLiteral("cannot listen: ") + server.errorString());
    }
    // Printed only after listen() has succeeded, when serverPort() holds the real number even if 0
    // was requested.
    report.line(QStringLiteral("PORT %1").arg(server.serverPort()));

    // Declared outside the block so that the notifier lives as long as the event loop. It stays
    // empty, and stdin unwatched, without --exit-on-stdin-eof.
    std::unique_ptr<QSocketNotifier> stdinWatch;
    if (parser.isSet(stdinOption)) {
        stdinWatch = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinWatch.get(), &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            // The bytes are discarded; only the end matters. With 600 bytes waiting in a pipe,
            // successive activations read 256, 256 and 88, and a later read returns 0 once the
            // writer closes. A read error ends the run the same way.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                // A closed stdin stays readable, so the notifier would keep firing until the loop
                // has ended.
                stdinWatch->setEnabled(false);
                QCoreApplication::exit(report.violations() > 0 ? 2 : 0);
            }
        });
    }
    // Returns the status given to QCoreApplication::exit() above.
    return app.exec();
}

// polish-substitute: a local HTTPS stand-in for the Ark chat-completions service.
//
//   polish-substitute --cert server.pem --key server.key [--port 0] [--record FILE] [--violations FILE]
//                     [--status N] [--content TEXT | --content-parts JSON | --empty-choices | --body TEXT |
//                      --no-body | --padded-body BYTES | --hostile-text CHARS] [--content-type TYPE]
//                     [--delay-ms N] [--trickle-ms N [--trickle-bytes N]] [--no-length] [--deflate]
//                     [--script FILE]
//
// Prints the port it listens on (127.0.0.1) as the first line of stdout. Without a scripted body it
// answers with the transcript it was sent, unchanged. --script takes a JSON object, or an array of
// objects for successive requests, with the members status, content, contentParts, emptyChoices,
// body, bodyBase64, noBody, paddedBytes, hostileChars, contentType, delayMs, trickleMs,
// trickleBytes, noLength and deflate.

#include "SubstituteServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <cstdio>

namespace {

// Ends the process with status 2 and one line on stderr, which leaves stdout free for the port
// line. Because it never returns, callers go on to use a value they have just checked without an
// else branch.
[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "polish-substitute: %s\n", message.toUtf8().constData());
    std::exit(2);
}

// A file that cannot be opened ends the process here, so callers get no failure value to check. An
// empty file comes back as an empty array, and it is up to the JSON, certificate or key parsing
// that follows to reject it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1").arg(path));
    }
    return file.readAll();
}

// Keeps the order of the entries, because the n-th request is answered with the n-th reply. The
// first entry that ScriptedReply::fromJson refuses ends the process, so a script is used whole or
// not at all.
QList<ScriptedReply> repliesFromScript(const QString& path)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(readFile(path), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(QStringLiteral("script %1: %2").arg(path, parseError.errorString()));
    }
    // A lone object is wrapped in an array of one, so the loop below handles both accepted forms
    // of the script.
    const QJsonArray entries = document.isArray() ? document.array() : QJsonArray{document.object()};
    QList<ScriptedReply> replies;
    for (const QJsonValue& entry : entries) {
        QString error;
        const std::optional<ScriptedReply> reply = ScriptedReply::fromJson(entry, &error);
        if (!reply) {
            fail(QStringLiteral("script %1: %2").arg(path, error));
        }
        replies << *reply;
    }
    // The script [] parses without error but yields nothing to answer with. The server repeats the
    // last reply once the list runs out, so it needs at least one.
    if (replies.isEmpty()) {
        fail(QStringLiteral("script %1 has no replies").arg(path));
    }
    return replies;
}

// The body options are tested in a fixed order and each overwrites reply.body, so the one tested
// last wins, whatever the order on the command line: --no-body --content hi sets content first and
// then none, and the reply goes out without a body.
ScriptedReply replyFromOptions(const QCommandLineParser& parser)
{
    ScriptedReply reply;
    bool ok = true;
    if (parser.isSet(QStringLiteral("status"))) {
        reply.status = parser.value(QStringLiteral("status")).toInt(&ok);
    }
    if (parser.isSet(QStringLiteral("content"))) {
        reply.body = ScriptedReply::Body::content;
        reply.content = parser.value(QStringLiteral("content"));
    }
    if (parser.isSet(QStringLiteral("content-parts"))) {
        reply.body = ScriptedReply::Body::contentParts;
        reply.parts = QJsonDocument::fromJson(parser.value(QStringLiteral("content-parts")).toUtf8()).array();
    }
    if (parser.isSet(QStringLiteral("empty-choices"))) {
        reply.body = ScriptedReply::Body::emptyChoices;
    }
    if (parser.isSet(QStringLiteral("body"))) {
        reply.body = ScriptedReply::Body::raw;
        reply.raw = parser.value(QStringLiteral("body")).toUtf8();
    }
    if (parser.isSet(QStringLiteral("no-body"))) {
        reply.body = ScriptedReply::Body::none;
    }
    if (parser.isSet(QStringLiteral("padded-body"))) {
        reply.body = ScriptedReply::Body::padded;
        reply.paddedBytes = parser.value(QStringLiteral("padded-body")).toLongLong(&ok);
    }
    if (parser.isSet(QStringLiteral("hostile-text")) && ok) {
        reply.body = ScriptedReply::Body::hostileText;
        reply.hostileChars = parser.value(QStringLiteral("hostile-text")).toLongLong(&ok);
    }
    if (parser.isSet(QStringLiteral("no-length"))) {
        reply.noLength = true;
    }
    if (parser.isSet(QStringLiteral("deflate"))) {
        reply.deflate = true;
    }
    if (parser.isSet(QStringLiteral("content-type"))) {
        reply.contentType = parser.value(QStringLiteral("content-type")).toUtf8();
    }
    // The test of ok keeps an earlier failure from being lost, since toInt sets ok afresh: with
    // --hostile-text x --delay-ms 5 the first number fails, the second is not parsed, and ok is
    // still false at the end.
    if (parser.isSet(QStringLiteral("delay-ms")) && ok) {
        reply.delayMs = parser.value(QStringLiteral("delay-ms")).toInt(&ok);
    }
    if (parser.isSet(QStringLiteral("trickle-ms")) && ok) {
        reply.trickleMs = parser.value(QStringLiteral("trickle-ms")).toInt(&ok);
    }
    if (parser.isSet(QStringLiteral("trickle-bytes")) && ok) {
        reply.trickleBytes = parser.value(QStringLiteral("trickle-bytes")).toInt(&ok);
        // A piece must hold at least one byte. The value 0 parses as an integer but clears ok
        // here, so it ends in the same message as text that is no number.
        ok = ok && reply.trickleBytes > 0;
    }
    if (!ok) {
        fail(QStringLiteral("--status, --padded-body, --hostile-text, --delay-ms and --trickle-* take integers"));
    }
    return reply;
}

} // namespace

// Checks the options, certificate, key, replies and port before it listens, and prints the port
// only once listening has succeeded. A caller that reads a port from stdout can therefore connect
// at once.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local HTTPS stand-in for the chat-completions service."));
    parser.addHelpOption();
    // An option built with a value name expects a value after it; one built by flag below has none
    // and is only tested with isSet.
    const auto value = [](const char* name, const char* description, const char* valueName) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
                                  QString::fromLatin1(valueName));
    };
    const auto flag = [](const char* name, const char* description) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description));
    };
    parser.addOptions({
        value("cert", "Server certificate (PEM).", "path"),
        value("key", "Server private key (PEM).", "path"),
        value("port", "Port on 127.0.0.1 (0: any free port).", "port"),
        value("record", "Append every connection and request as a JSON line.", "path"),
        value("violations", "Append every request violation as a line.", "path"),
        value("script", "Replies as JSON (object, or array for successive requests).", "path"),
        value("status", "HTTP status of the reply.", "code"),
        value("content", "Answer with this assistant content.", "text"),
        value("content-parts", "Answer with this JSON array as the assistant content.", "json"),
        flag("empty-choices", "Answer {\"choices\":[]}."),
        value("body", "Answer with this body verbatim.", "text"),
        flag("no-body", "Answer without a body."),
        value("content-type", "Content-Type of the reply.", "type"),
        value("padded-body", "Answer with a completion padded with filler to this many bytes.", "bytes"),
        value("hostile-text",
              "Answer with this many characters of error text full of line breaks, tabs, "
              "escape sequences and bidi controls.",
              "chars"),
        value("delay-ms", "Wait this long before answering.", "ms"),
        value("trickle-ms", "Send the body in small pieces, one every this many milliseconds.", "ms"),
        value("trickle-bytes", "Size of each trickled piece (default 16).", "bytes"),
        flag("no-length", "Send no Content-Length; the body ends when the connection closes."),
        flag("deflate", "Send the body compressed (Content-Encoding: deflate)."),
    });
    // Handles --help and unknown options itself by printing a message and ending the process, so
    // the code below sees only options that were declared above.
    parser.process(app);
    if (!parser.isSet(QStringLiteral("cert")) || !parser.isSet(QStringLiteral("key"))) {
        fail(QStringLiteral("--cert and --key are required"));
    }

    const QSslCertificate certificate(readFile(parser.value(QStringLiteral("cert"))), QSsl::Pem);
    // QSslKey has to be told the algorithm, so the PEM text is tried as an EC key first and, if
    // that gives a null key, read again as RSA. A key of another kind stays null and ends in the
    // failure below.
    QSslKey key(readFile(parser.value(QStringLiteral("key"))), QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        key = QSslKey(readFile(parser.value(QStringLiteral("key"))), QSsl::Rsa, QSsl::Pem);
    }
    if (certificate.isNull() || key.isNull()) {
        fail(QStringLiteral("cannot load the certificate or key"));
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates

    SubstituteServer::Options options;
    options.recordPath = parser.value(QStringLiteral("record"));
    options.violationsPath = parser.value(QStringLiteral("violations"));
    // With --script the options for a single reply are not read at all: --script FILE --status 500
    // takes its status from the script. Without it the list holds exactly one reply, which then
    // serves every request.
    options.replies = parser.isSet(QStringLiteral("script")) ? repliesFromScript(parser.value(QStringLiteral("script")))
                                                             : QList<ScriptedReply>{replyFromOptions(parser)};

    bool portOk = true;
    const uint requestedPort =
        parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port")).toUInt(&portOk) : 0;
    // The range is checked before the cast to quint16. Without the check 65536 would be cut down
    // to 0 and silently pick any free port instead of being refused.
    if (!portOk || requestedPort > 65535) {
        fail(QStringLiteral("--port takes 0 to 65535"));
    }
    SubstituteServer server(tls, options);
    const quint16 port = server.listen(static_cast<quint16>(requestedPort));
    if (port == 0) {
        fail(QStringLiteral("cannot listen: %1").arg(server.errorString()));
    }
    std::printf("%u\n", static_cast<unsigned>(port));
    // Output to a pipe is buffered, and app.exec() below does not return while the server runs.
    // Without the flush a parent process waiting for the port would not see it.
    std::fflush(stdout);
    std::fprintf(stderr, "polish-substitute: listening on https://127.0.0.1:%u/api/v3/chat/completions\n",
                 static_cast<unsigned>(port));
    return app.exec();
}

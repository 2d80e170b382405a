#include "WireFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cstring>
#include <zlib.h>

namespace WireFormat {

namespace {

void appendBigEndian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

quint32 bigEndianAt(const QByteArray& data, qsizetype offset)
{
    return (quint32(quint8(data[offset])) << 24) | (quint32(quint8(data[offset + 1])) << 16) |
           (quint32(quint8(data[offset + 2])) << 8) | quint32(quint8(data[offset + 3]));
}

QString expectString(const QJsonObject& object, const char* key, const QString& value)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString() || v.toString() != value) {
        return QStringLiteral("\"%1\" should be the string \"%2\"").arg(QLatin1String(key), value);
    }
    return {};
}

QString expectInteger(const QJsonObject& object, const char* key, int value)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isDouble() || v.toDouble() != value) {
        return QStringLiteral("\"%1\" should be the number %2").arg(QLatin1String(key)).arg(value);
    }
    return {};
}

QString expectTrue(const QJsonObject& object, const char* key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isBool() || !v.toBool()) {
        return QStringLiteral("\"%1\" should be true").arg(QLatin1String(key));
    }
    return {};
}

QString firstProblem(std::initializer_list<QString> problems)
{
    for (const QString& problem : problems) {
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    return {};
}

// The 4-byte payload size at offset and exactly that many bytes after it; else why not.
std::optional<QByteArray> sizedPayload(const QByteArray& frame, qint64 offset, QString& problem)
{
    const qint64 n = frame.size();
    if (n < offset + 4) {
        problem = QStringLiteral("no payload size");
        return std::nullopt;
    }
    const qint64 size = bigEndianAt(frame, offset);
    offset += 4;
    if (n != offset + size) {
        problem = QStringLiteral("payload size %1 does not match the %2 bytes that follow").arg(size).arg(n - offset);
        return std::nullopt;
    }
    return frame.mid(offset, size);
}

} // namespace

QByteArray gzip(const QByteArray& data)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

std::optional<QByteArray> gunzipStrict(const QByteArray& data)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 31) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[16384];
    int status = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
    } while (status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete) {
        return std::nullopt;
    }
    return out;
}

bool isCanonicalUuid(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(text).hasMatch();
}

bool isUuid(const QString& text)
{
    return isCanonicalUuid(text.toUpper());
}

bool isErrorFrame(const QByteArray& frame)
{
    return frame.size() >= 2 && static_cast<quint8>(frame[1]) == 0xF0;
}

ClientFrame parseClientFrame(const QByteArray& frame)
{
    ClientFrame result;
    if (frame.size() < 12) {
        result.problem = QStringLiteral("frame of %1 bytes is too short").arg(frame.size());
        return result;
    }
    const auto byte = [&frame](int i) { return static_cast<quint8>(frame[i]); };
    result.messageType = byte(1) >> 4;
    result.serialization = byte(2) >> 4;
    if (byte(0) != 0x11) {
        result.problem = QStringLiteral("byte 0 is 0x%1, not 0x11").arg(byte(0), 2, 16, QLatin1Char('0'));
        return result;
    }
    if ((byte(1) & 0x0F) != 4) {
        result.problem = QStringLiteral("flags are %1, not 4").arg(byte(1) & 0x0F);
        return result;
    }
    if (result.messageType != 1 && result.messageType != 2) {
        result.problem = QStringLiteral("message type %1 is not a client type").arg(result.messageType);
        return result;
    }
    const int expectedSerialization = result.messageType == 1 ? 1 : 0;
    if (result.serialization != expectedSerialization) {
        result.problem =
            QStringLiteral("serialization %1 for message type %2").arg(result.serialization).arg(result.messageType);
        return result;
    }
    if ((byte(2) & 0x0F) != 1) {
        result.problem = QStringLiteral("compression is %1, not gzip").arg(byte(2) & 0x0F);
        return result;
    }
    if (byte(3) != 0) {
        result.problem = QStringLiteral("reserved byte 3 is not zero");
        return result;
    }
    result.event = bigEndianAt(frame, 4);
    qint64 offset = 8;
    const qint64 n = frame.size();
    if (result.event != 1) {
        const qint64 length = bigEndianAt(frame, offset);
        offset += 4;
        if (n < offset + length + 4) {
            result.problem = QStringLiteral("session-id length %1 runs past the frame").arg(length);
            return result;
        }
        const QByteArray id = frame.mid(offset, length);
        result.sessionID = QString::fromUtf8(id);
        offset += length;
    }
    const std::optional<QByteArray> sized = sizedPayload(frame, offset, result.problem);
    if (!sized) {
        return result;
    }
    const std::optional<QByteArray> payload = gunzipStrict(*sized);
    if (!payload) {
        result.problem = QStringLiteral("payload is not one complete gzip member");
        return result;
    }
    result.payload = *payload;
    return result;
}

QString checkSessionDocument(const QJsonObject& document)
{
    if (document.size() != 3) {
        return QStringLiteral("session document should have exactly user, audio and request");
    }
    if (!document.value(QLatin1String("user")).isObject()) {
        return QStringLiteral("\"user\" should be an object");
    }
    const QJsonObject user = document.value(QLatin1String("user")).toObject();
    const QJsonObject audio = document.value(QLatin1String("audio")).toObject();
    const QJsonObject request = document.value(QLatin1String("request")).toObject();
    const bool ourClient = user.value(QLatin1String("uid")).toString() == QLatin1String("voxmere-macos");
    QString problem;
    if (ourClient) {
        // Our own client is held to every field it promises to send.
        problem = firstProblem({
            expectString(user, "platform", QStringLiteral("macOS")),
            expectString(user, "app_version", QStringLiteral("1.0")),
            expectString(audio, "format", QStringLiteral("pcm")),
            expectString(audio, "codec", QStringLiteral("raw")),
            expectInteger(audio, "rate", 16000),
            expectInteger(audio, "bits", 16),
            expectInteger(audio, "channel", 1),
            expectString(request, "model_name", QStringLiteral("bigmodel")),
            expectTrue(request, "enable_nonstream"),
            expectTrue(request, "show_utterances"),
            expectString(request, "result_type", QStringLiteral("full")),
            expectTrue(request, "enable_itn"),
            expectTrue(request, "enable_punc"),
            expectTrue(request, "enable_ddc"),
        });
    } else {
        // Any other caller (the service's published clients) to what the service needs: its own
        // user id, raw PCM or a WAV stream of 16 kHz, 16-bit mono, the model.
        const QString format = audio.value(QLatin1String("format")).toString();
        problem = firstProblem({
            user.value(QLatin1String("uid")).toString().isEmpty() ? QStringLiteral("\"uid\" should be a string")
                                                                  : QString(),
            format == QLatin1String("pcm") || format == QLatin1String("wav")
                ? QString()
                : QStringLiteral("\"format\" should be \"pcm\" or \"wav\""),
            expectInteger(audio, "rate", 16000),
            expectInteger(audio, "bits", 16),
            expectInteger(audio, "channel", 1),
            expectString(request, "model_name", QStringLiteral("bigmodel")),
        });
    }
    if (!problem.isEmpty()) {
        return problem;
    }
    if (audio.contains(QLatin1String("language")) && !audio.value(QLatin1String("language")).isString()) {
        return QStringLiteral("\"language\" should be a string");
    }
    if (request.contains(QLatin1String("corpus"))) {
        const QJsonValue context = request.value(QLatin1String("corpus")).toObject().value(QLatin1String("context"));
        const QJsonDocument hotwords = QJsonDocument::fromJson(context.toString().toUtf8());
        const QJsonValue list = hotwords.object().value(QLatin1String("hotwords"));
        if (!context.isString() || !list.isArray() || list.toArray().isEmpty()) {
            return QStringLiteral("\"corpus\".\"context\" should be a hot-word document in a string");
        }
        for (const QJsonValue& entry : list.toArray()) {
            if (!entry.toObject().value(QLatin1String("word")).isString()) {
                return QStringLiteral("every hot word should be an object with a string \"word\"");
            }
        }
    }
    return {};
}

QString checkConnectionDocument(const QJsonObject& document)
{
    QString problem = firstProblem({
        expectString(document, "namespace", QStringLiteral("BidirectionalASR")),
        expectInteger(document, "event", 0),
    });
    if (!problem.isEmpty()) {
        return problem;
    }
    if (!document.value(QLatin1String("req_params")).isObject()) {
        return QStringLiteral("\"req_params\" should be a session document");
    }
    return checkSessionDocument(document.value(QLatin1String("req_params")).toObject());
}

QByteArray eventFrame(quint32 event, const std::optional<QByteArray>& sessionID,
                      const std::optional<QByteArray>& payload, bool compress)
{
    QByteArray frame;
    frame.append(char(0x11));
    frame.append(char(0x94));
    frame.append(static_cast<char>(0x10 | (compress ? 1 : 0)));
    frame.append(char(0x00));
    appendBigEndian(frame, event);
    if (sessionID) {
        appendBigEndian(frame, static_cast<quint32>(sessionID->size()));
        frame.append(*sessionID);
    }
    if (payload) {
        const QByteArray body = compress ? gzip(*payload) : *payload;
        appendBigEndian(frame, static_cast<quint32>(body.size()));
        frame.append(body);
    }
    return frame;
}

QByteArray errorFrame(quint32 code, const QByteArray& message, bool compress)
{
    QByteArray frame;
    frame.append(char(0x11));
    frame.append(char(0xF0));
    // The message is plain text: serialization none, so a client that reads JSON when byte 2 says
    // JSON does not try to.
    frame.append(static_cast<char>(compress ? 1 : 0));
    frame.append(char(0x00));
    appendBigEndian(frame, code);
    const QByteArray body = compress ? gzip(message) : message;
    appendBigEndian(frame, static_cast<quint32>(body.size()));
    frame.append(body);
    return frame;
}

std::optional<Dialect> framedAs(const QByteArray& frame)
{
    if (frame.size() < 2) {
        return std::nullopt;
    }
    const int flags = static_cast<quint8>(frame[1]) & 0x0F;
    if (flags == 4) {
        return Dialect::event;
    }
    if (flags <= 3) {
        return Dialect::sequence;
    }
    return std::nullopt;
}

QString dialectName(Dialect dialect)
{
    return dialect == Dialect::event ? QStringLiteral("event") : QStringLiteral("sequence");
}

SequenceClientFrame parseSequenceClientFrame(const QByteArray& frame)
{
    SequenceClientFrame result;
    if (frame.size() < 8) {
        result.problem = QStringLiteral("frame of %1 bytes is too short").arg(frame.size());
        return result;
    }
    const auto byte = [&frame](int i) { return static_cast<quint8>(frame[i]); };
    result.messageType = byte(1) >> 4;
    result.flags = byte(1) & 0x0F;
    const int serialization = byte(2) >> 4;
    const int compression = byte(2) & 0x0F;
    if (byte(0) != 0x11) {
        result.problem = QStringLiteral("byte 0 is 0x%1, not 0x11").arg(byte(0), 2, 16, QLatin1Char('0'));
        return result;
    }
    if (result.messageType != 1 && result.messageType != 2) {
        result.problem = QStringLiteral("message type %1 is not a client type").arg(result.messageType);
        return result;
    }
    if (result.flags > 3) {
        result.problem = QStringLiteral("flags are %1, not 0 to 3").arg(result.flags);
        return result;
    }
    // The service reads an audio packet's payload as audio whatever byte 2 says; published clients
    // mark it JSON (1) or none (0).
    const bool serializationTaken = result.messageType == 1 ? serialization == 1 : serialization <= 1;
    if (!serializationTaken) {
        result.problem =
            QStringLiteral("serialization %1 for message type %2").arg(serialization).arg(result.messageType);
        return result;
    }
    result.serialization = serialization;
    if (compression > 1) {
        result.problem = QStringLiteral("compression is %1, neither none nor gzip").arg(compression);
        return result;
    }
    if (byte(3) != 0) {
        result.problem = QStringLiteral("reserved byte 3 is not zero");
        return result;
    }
    qint64 offset = 4;
    if (result.flags & 1) {
        result.sequence = static_cast<qint32>(bigEndianAt(frame, offset));
        offset += 4;
    }
    const std::optional<QByteArray> sized = sizedPayload(frame, offset, result.problem);
    if (!sized) {
        return result;
    }
    result.payload = *sized;
    if (compression == 1) {
        const std::optional<QByteArray> payload = gunzipStrict(result.payload);
        if (!payload) {
            result.problem = QStringLiteral("payload is not one complete gzip member");
            return result;
        }
        result.payload = *payload;
    }
    return result;
}

std::optional<QByteArray> pcmAfterWavHeader(const QByteArray& bytes)
{
    const auto littleEndian = [&bytes](qsizetype at, int size) {
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = (value << 8) | quint8(bytes[at + i]);
        }
        return value;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    bool format = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = littleEndian(at + 4, 4);
        const qsizetype body = at + 8;
        if (id == "data") {
            return format ? std::optional<QByteArray>(bytes.mid(body)) : std::nullopt;
        }
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size()) {
                return std::nullopt;
            }
            // PCM, one channel, 16 kHz, 16 bits.
            format = littleEndian(body, 2) == 1 && littleEndian(body + 2, 2) == 1 &&
                     littleEndian(body + 4, 4) == 16000 && littleEndian(body + 14, 2) == 16;
            if (!format) {
                return std::nullopt;
            }
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

QByteArray sequenceResponse(int flags, std::optional<qint32> sequence, const QByteArray& payload, bool compress)
{
    QByteArray frame;
    frame.append(char(0x11));
    frame.append(static_cast<char>(0x90 | flags));
    frame.append(static_cast<char>(0x10 | (compress ? 1 : 0)));
    frame.append(char(0x00));
    if (sequence) {
        appendBigEndian(frame, static_cast<quint32>(*sequence));
    }
    const QByteArray body = compress ? gzip(payload) : payload;
    appendBigEndian(frame, static_cast<quint32>(body.size()));
    frame.append(body);
    return frame;
}

QString describeSession(const QJsonObject& document)
{
    const QJsonValue language = document.value(QLatin1String("audio")).toObject().value(QLatin1String("language"));
    const QString context = document.value(QLatin1String("request"))
                                .toObject()
                                .value(QLatin1String("corpus"))
                                .toObject()
                                .value(QLatin1String("context"))
                                .toString();
    return QStringLiteral("language=%1 hotwords=%2")
        .arg(language.isString() ? language.toString() : QStringLiteral("-"),
             context.isEmpty() ? QStringLiteral("-") : context);
}

} // namespace WireFormat

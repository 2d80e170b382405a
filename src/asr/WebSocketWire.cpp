#include "asr/WebSocketWire.h"

#include <QCryptographicHash>

namespace WebSocketWire {

namespace {

const QByteArray acceptGuid = QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");

quint8 byteAt(const QByteArray& data, qsizetype index)
{
    return static_cast<quint8>(data.at(index));
}

bool hasToken(const QByteArray& value, const QByteArray& lowerToken)
{
    for (const QByteArray& part : value.split(',')) {
        if (part.trimmed().toLower() == lowerToken) {
            return true;
        }
    }
    return false;
}

} // namespace

QByteArray upgradeRequest(const QUrl& url, const QByteArray& key, const Headers& headers)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) {
        host = '[' + host + ']'; // an IPv6 address
    }
    if (const int port = url.port(443); port != 443) {
        host += ':' + QByteArray::number(port);
    }
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                         "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    return request + "\r\n";
}

QByteArray acceptFor(const QByteArray& key)
{
    return QCryptographicHash::hash(key + acceptGuid, QCryptographicHash::Sha1).toBase64();
}

QByteArray UpgradeResponse::header(const QByteArray& lowerName) const
{
    for (const auto& [name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return {};
}

std::optional<UpgradeResponse> parseUpgradeResponse(QByteArrayView head)
{
    QList<QByteArray> lines = head.toByteArray().split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    while (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    // "HTTP/1.1 101 Switching Protocols"; the reason phrase may be missing.
    const QByteArray& statusLine = lines.constFirst();
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ') {
        return std::nullopt;
    }
    bool ok = false;
    UpgradeResponse response;
    response.status = statusLine.mid(9, 3).toInt(&ok);
    if (!ok || response.status < 100 || response.status > 999 || (statusLine.size() > 12 && statusLine.at(12) != ' ')) {
        return std::nullopt;
    }
    response.reason = statusLine.mid(13).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        const QByteArray name = colon > 0 ? lines[i].left(colon) : QByteArray();
        if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
            return std::nullopt;
        }
        response.headers.append({name.toLower(), lines[i].mid(colon + 1).trimmed()});
    }
    return response;
}

QString refusal(const UpgradeResponse& response, const QByteArray& key)
{
    if (response.status != 101) {
        QString words = QStringLiteral("HTTP %1").arg(response.status);
        if (!response.reason.isEmpty()) {
            words += QLatin1Char(' ') + QString::fromUtf8(response.reason);
        }
        return words;
    }
    if (response.header("upgrade").toLower() != "websocket" || !hasToken(response.header("connection"), "upgrade")) {
        return QStringLiteral("the answer upgrades to no WebSocket");
    }
    if (response.header("sec-websocket-accept") != acceptFor(key)) {
        return QStringLiteral("the answer carries the wrong Sec-WebSocket-Accept");
    }
    // Nothing was asked for, so frames must come without extension bits or a subprotocol.
    if (!response.header("sec-websocket-extensions").isEmpty() ||
        !response.header("sec-websocket-protocol").isEmpty()) {
        return QStringLiteral("the answer names an extension or subprotocol that was not asked for");
    }
    return {};
}

QByteArray clientFrame(Opcode opcode, QByteArrayView payload, quint32 maskKey)
{
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    frame.append(static_cast<char>(0x80 | static_cast<quint8>(opcode)));
    const quint64 size = static_cast<quint64>(payload.size());
    if (size < 126) {
        frame.append(static_cast<char>(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.append(static_cast<char>(0x80 | 126));
        frame.append(static_cast<char>(size >> 8));
        frame.append(static_cast<char>(size & 0xFF));
    } else {
        frame.append(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.append(static_cast<char>((size >> shift) & 0xFF));
        }
    }
    const char mask[4] = {static_cast<char>(maskKey >> 24), static_cast<char>((maskKey >> 16) & 0xFF),
                          static_cast<char>((maskKey >> 8) & 0xFF), static_cast<char>(maskKey & 0xFF)};
    frame.append(mask, 4);
    const qsizetype start = frame.size();
    frame.append(payload.data(), payload.size());
    for (qsizetype i = 0; i < payload.size(); ++i) {
        frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
    }
    return frame;
}

QByteArray closePayload(quint16 code)
{
    QByteArray payload;
    payload.append(static_cast<char>(code >> 8));
    payload.append(static_cast<char>(code & 0xFF));
    return payload;
}

std::optional<ClosePayload> parseClosePayload(QByteArrayView payload)
{
    if (payload.isEmpty()) {
        return ClosePayload{};
    }
    if (payload.size() < 2) {
        return std::nullopt;
    }
    ClosePayload close;
    close.code = (static_cast<quint8>(payload[0]) << 8) | static_cast<quint8>(payload[1]);
    close.reason = QString::fromUtf8(payload.sliced(2));
    return close;
}

FrameReader::FrameReader(qint64 maxMessageSize)
    : m_maxMessageSize(maxMessageSize)
{
}

QList<FrameReader::Event> FrameReader::feed(QByteArrayView bytes)
{
    QList<Event> events;
    if (m_broken) {
        return events;
    }
    m_buffer.append(bytes.data(), bytes.size());
    bool complete = true;
    while (complete && !m_broken) {
        if (std::optional<Event> event = next(&complete)) {
            events.append(std::move(*event));
        }
    }
    m_buffer.remove(0, m_offset);
    m_offset = 0;
    return events;
}

std::optional<FrameReader::Event> FrameReader::next(bool* complete)
{
    *complete = false;
    const auto broken = [this](Event::Kind kind) {
        m_broken = true;
        m_buffer.clear();
        m_offset = 0;
        m_message.clear();
        return Event{kind, {}};
    };
    const qint64 available = m_buffer.size() - m_offset;
    if (available < 2) {
        return std::nullopt;
    }
    const quint8 first = byteAt(m_buffer, m_offset);
    const quint8 second = byteAt(m_buffer, m_offset + 1);
    const bool fin = (first & 0x80) != 0;
    const quint8 opcode = first & 0x0F;
    // No extension was agreed, so the reserved bits stay clear; servers never mask.
    if ((first & 0x70) != 0 || (second & 0x80) != 0) {
        return broken(Event::Kind::protocolError);
    }
    qint64 headerSize = 2;
    quint64 length = second & 0x7F;
    if (length == 126) {
        if (available < 4) {
            return std::nullopt;
        }
        length = (quint64(byteAt(m_buffer, m_offset + 2)) << 8) | byteAt(m_buffer, m_offset + 3);
        headerSize = 4;
    } else if (length == 127) {
        if (available < 10) {
            return std::nullopt;
        }
        length = 0;
        for (int i = 0; i < 8; ++i) {
            length = (length << 8) | byteAt(m_buffer, m_offset + 2 + i);
        }
        if (length >> 63) {
            return broken(Event::Kind::protocolError);
        }
        headerSize = 10;
    }

    const bool control = opcode >= 8;
    if (control) {
        if (opcode > 10 || !fin || length > 125) {
            return broken(Event::Kind::protocolError);
        }
    } else if (opcode == 0 ? !m_messageOpcode : (opcode > 2 || m_messageOpcode)) {
        // A continuation without a message, a new message inside one, or an unknown data opcode.
        return broken(Event::Kind::protocolError);
    } else if (length > quint64(m_maxMessageSize) || m_message.size() + qint64(length) > m_maxMessageSize) {
        return broken(Event::Kind::tooLarge);
    }

    if (available < headerSize + qint64(length)) {
        return std::nullopt;
    }
    const QByteArray payload = m_buffer.mid(m_offset + headerSize, qsizetype(length));
    m_offset += headerSize + qsizetype(length);
    *complete = true;

    switch (static_cast<Opcode>(opcode)) {
    case Opcode::close:
        return Event{Event::Kind::close, payload};
    case Opcode::ping:
        return Event{Event::Kind::ping, payload};
    case Opcode::pong:
        return Event{Event::Kind::pong, payload};
    case Opcode::continuation:
    case Opcode::text:
    case Opcode::binary:
        break;
    }
    if (opcode != 0) {
        m_messageOpcode = static_cast<Opcode>(opcode);
    }
    m_message.append(payload);
    if (!fin) {
        return std::nullopt;
    }
    const Event::Kind kind = *m_messageOpcode == Opcode::text ? Event::Kind::text : Event::Kind::binary;
    m_messageOpcode.reset();
    return Event{kind, std::exchange(m_message, {})};
}

} // namespace WebSocketWire

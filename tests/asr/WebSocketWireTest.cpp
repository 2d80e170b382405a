#include "asr/WebSocketWire.h"

#include <gtest/gtest.h>

namespace {

using namespace WebSocketWire;
using Kind = FrameReader::Event::Kind;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A server frame: FIN and opcode, then the length as the protocol encodes it, then the payload.
QByteArray serverFrame(quint8 firstByte, const QByteArray& payload)
{
    QByteArray frame(1, static_cast<char>(firstByte));
    const quint64 size = payload.size();
    if (size < 126) {
        frame.append(static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        frame.append(char(126));
        frame.append(static_cast<char>(size >> 8));
        frame.append(static_cast<char>(size & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.append(static_cast<char>((size >> shift) & 0xFF));
        }
    }
    return frame + payload;
}

TEST(WebSocketWire, UpgradeRequestNamesTheTargetHostAndHeaders)
{
    const QByteArray request =
        upgradeRequest(QUrl(QStringLiteral("wss://localhost:8443/api/v3/sauc/bigmodel_async?x=1")), "a2V5",
                       {{"X-Api-Key", "k"}, {"X-Api-Resource-Id", "volc.seedasr.sauc.duration"}});
    EXPECT_EQ(request, QByteArray("GET /api/v3/sauc/bigmodel_async?x=1 HTTP/1.1\r\n"
                                  "Host: localhost:8443\r\n"
                                  "Upgrade: websocket\r\n"
                                  "Connection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: a2V5\r\n"
                                  "Sec-WebSocket-Version: 13\r\n"
                                  "X-Api-Key: k\r\n"
                                  "X-Api-Resource-Id: volc.seedasr.sauc.duration\r\n"
                                  "\r\n"));
    // The default port is left out; an empty path is "/".
    EXPECT_TRUE(upgradeRequest(QUrl(QStringLiteral("wss://openspeech.bytedance.com")), "k", {})
                    .startsWith("GET / HTTP/1.1\r\nHost: openspeech.bytedance.com\r\n"));
}

TEST(WebSocketWire, AcceptValueIsTheOneTheProtocolGivesForItsExampleKey)
{
    EXPECT_EQ(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

TEST(WebSocketWire, UpgradeAnswersAreAcceptedOnlyWhenComplete)
{
    const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
    const QByteArray good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade"
                            "\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
                            "X-Tt-Logid:  20260801120000ABCDEF0123456789ABCD \r\n\r\n";
    const std::optional<UpgradeResponse> response = parseUpgradeResponse(good);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 101);
    EXPECT_EQ(response->header("x-tt-logid"), QByteArray("20260801120000ABCDEF0123456789ABCD"));
    EXPECT_EQ(refusal(*response, key), QString());

    struct Case {
        const char* name;
        QByteArray head;
        QString refused; // empty: not an HTTP answer at all
    };
    const Case cases[] = {
        {"Refused", "HTTP/1.1 403 Forbidden\r\nX-Tt-Logid: 1\r\n\r\n", QStringLiteral("HTTP 403 Forbidden")},
        {"RefusedWithoutReason", "HTTP/1.1 401\r\n\r\n", QStringLiteral("HTTP 401")},
        {"WrongAccept",
         "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: eA==\r\n\r\n",
         QStringLiteral("the answer carries the wrong Sec-WebSocket-Accept")},
        {"NoUpgrade", "HTTP/1.1 101 OK\r\nConnection: Upgrade\r\n\r\n",
         QStringLiteral("the answer upgrades to no WebSocket")},
        {"UnaskedExtension",
         "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
         "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n",
         QStringLiteral("the answer names an extension or subprotocol that was not asked for")},
        {"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", QString()},
        {"BrokenStatus", "HTTP/1.1 1x1 Hm\r\n\r\n", QString()},
        {"HeaderWithoutColon", "HTTP/1.1 101 OK\r\nUpgrade websocket\r\n\r\n", QString()},
        {"Empty", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<UpgradeResponse> parsed = parseUpgradeResponse(c.head);
        if (c.refused.isEmpty()) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(refusal(*parsed, key), c.refused);
        }
    }
    // A refused upgrade still names its log id.
    EXPECT_EQ(parseUpgradeResponse(cases[0].head)->header("x-tt-logid"), QByteArray("1"));
}

TEST(WebSocketWire, ClientFramesAreMaskedWithTheLengthInItsShortestForm)
{
    EXPECT_EQ(clientFrame(Opcode::binary, "abc", 0x01020304), hex("8283 01020304") + QByteArray("\x60\x60\x60", 3));
    EXPECT_EQ(clientFrame(Opcode::close, closePayload(1001), 0), hex("8882 00000000 03E9"));
    const QByteArray medium = clientFrame(Opcode::binary, QByteArray(6400, '\0'), 0);
    EXPECT_EQ(medium.left(4), hex("82FE1900"));
    EXPECT_EQ(medium.size(), 4 + 4 + 6400);
    const QByteArray large = clientFrame(Opcode::binary, QByteArray(70000, '\0'), 0);
    EXPECT_EQ(large.left(10), hex("82FF 0000000000011170"));
}

TEST(WebSocketWire, ClosePayloadsGiveCodeAndReason)
{
    EXPECT_EQ(parseClosePayload(hex("03E8") + "bye")->code, 1000);
    EXPECT_EQ(parseClosePayload(hex("03E8") + "bye")->reason, QStringLiteral("bye"));
    EXPECT_EQ(parseClosePayload(QByteArray())->code, 1005);
    EXPECT_FALSE(parseClosePayload(hex("03")).has_value());
}

TEST(WebSocketWire, ReaderPutsMessagesTogetherWhateverTheReadsCut)
{
    const QByteArray stream = serverFrame(0x02, "ab") + serverFrame(0x89, "p") + serverFrame(0x80, "cd") +
                              serverFrame(0x81, "文字") + serverFrame(0x82, QByteArray(300, 'x')) +
                              serverFrame(0x88, hex("03E8"));
    for (qsizetype step : {qsizetype(1), qsizetype(3), stream.size()}) {
        SCOPED_TRACE(step);
        FrameReader reader(1024);
        QList<FrameReader::Event> events;
        for (qsizetype i = 0; i < stream.size(); i += step) {
            events += reader.feed(QByteArrayView(stream).sliced(i, std::min(step, stream.size() - i)));
        }
        ASSERT_EQ(events.size(), 5);
        EXPECT_EQ(events[0].kind, Kind::ping); // a control frame may come between fragments
        EXPECT_EQ(events[1].kind, Kind::binary);
        EXPECT_EQ(events[1].payload, QByteArray("abcd"));
        EXPECT_EQ(events[2].kind, Kind::text);
        EXPECT_EQ(QString::fromUtf8(events[2].payload), QStringLiteral("文字"));
        EXPECT_EQ(events[3].payload.size(), 300);
        EXPECT_EQ(events[4].kind, Kind::close);
        EXPECT_EQ(reader.bufferedBytes(), 0);
    }
}

TEST(WebSocketWire, ReaderRefusesOversizedMessagesFromTheirHeaderAndBrokenFrames)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        Kind kind;
    };
    const Case cases[] = {
        // Only the header of the too-large frame is there: nothing of its payload is waited for.
        {"OneFrameOverTheLimit", serverFrame(0x82, QByteArray(101, 'x')).left(4), Kind::tooLarge},
        {"FragmentsOverTheLimit", serverFrame(0x02, QByteArray(60, 'x')) + serverFrame(0x80, QByteArray(41, 'x')),
         Kind::tooLarge},
        {"HugeLengthField", hex("827F 7FFFFFFFFFFFFFFF"), Kind::tooLarge},
        {"MaskedServerFrame", hex("8281 00000000 61"), Kind::protocolError},
        {"ReservedBits", hex("C200"), Kind::protocolError},
        {"UnknownOpcode", hex("8300"), Kind::protocolError},
        {"ContinuationWithoutMessage", hex("8000"), Kind::protocolError},
        {"NewMessageInsideAFragmentedOne", serverFrame(0x02, "a") + serverFrame(0x82, "b"), Kind::protocolError},
        {"FragmentedControlFrame", hex("0900"), Kind::protocolError},
        {"LongControlFrame", serverFrame(0x89, QByteArray(126, 'p')), Kind::protocolError},
        {"LengthWithTheTopBitSet", hex("827F 8000000000000000"), Kind::protocolError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader(100);
        const QList<FrameReader::Event> events = reader.feed(c.bytes);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].kind, c.kind);
        EXPECT_TRUE(reader.feed(serverFrame(0x82, "after")).isEmpty()); // nothing more is read
        EXPECT_EQ(reader.bufferedBytes(), 0);
    }
}

} // namespace

// The substitute must take what the service takes from its other callers, not only the exact bytes
// of our client: here a bare WebSocket sends packets shaped the way the service's published client
// sends them (every packet numbered, audio marked JSON, a WAV header in the first audio packet, its
// own user id, a lower-case request id, no X-Api-Sequence or X-Api-Connect-Id) and waits, as that
// client does, for the answer to the full request before any audio. Each session must complete.

#include "SubstituteService.h"
#include "support/TestCertificateAuthority.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTest>
#include <QUuid>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

QByteArray gzip(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray gunzip(const QByteArray& data)
{
    z_stream stream{};
    inflateInit2(&stream, 31);
    QByteArray out(64 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    inflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    inflateEnd(&stream);
    return out;
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

quint32 bigEndianAt(const QByteArray& data, qsizetype at)
{
    return (quint32(quint8(data[at])) << 24) | (quint32(quint8(data[at + 1])) << 16) |
           (quint32(quint8(data[at + 2])) << 8) | quint32(quint8(data[at + 3]));
}

// One packet of the published framing: type and flags in byte 1, serialization and compression in
// byte 2, the sequence number when flags & 1, the payload size and the payload.
QByteArray packet(int type, int flags, int serialization, bool compress, std::optional<qint32> sequence,
                  const QByteArray& payload)
{
    QByteArray frame;
    frame.append(char(0x11));
    frame.append(static_cast<char>(type << 4 | flags));
    frame.append(static_cast<char>(serialization << 4 | (compress ? 1 : 0)));
    frame.append(char(0));
    if (sequence) {
        appendBigEndian(frame, static_cast<quint32>(*sequence));
    }
    const QByteArray body = compress ? gzip(payload) : payload;
    appendBigEndian(frame, static_cast<quint32>(body.size()));
    return frame + body;
}

QByteArray wavHeader()
{
    const auto le = [](QByteArray& out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    QByteArray header = "RIFF";
    le(header, 0xFFFFFFFF, 4); // a stream: the length is not known yet
    header += "WAVEfmt ";
    le(header, 16, 4);
    le(header, 1, 2);     // PCM
    le(header, 1, 2);     // mono
    le(header, 16000, 4); // rate
    le(header, 32000, 4); // bytes per second
    le(header, 2, 2);     // block
    le(header, 16, 2);    // bits
    header += "LIST";
    le(header, 4, 4);
    header += "INFO"; // a chunk before "data", as some writers put one
    header += "data";
    le(header, 0xFFFFFFFF, 4);
    return header;
}

struct VendorCase {
    const char* name;
    const char* format; // audio.format of the request
    bool numbered;      // every packet numbered, the last one negative
    int audioSerialization;
    bool compress;
    bool lowerCaseRequestID;
    bool sequenceHeader; // X-Api-Sequence: -1 sent
    const char* path;
};

void PrintTo(const VendorCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class VendorShapedSession : public ::testing::TestWithParam<VendorCase> {
protected:
    static void SetUpTestSuite()
    {
        qputenv("ASR_SUBSTITUTE_APP_ID", "vendor-app");
        qputenv("ASR_SUBSTITUTE_ACCESS_TOKEN", "vendor-token");
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }
};

TEST_P(VendorShapedSession, Completes)
{
    const VendorCase& c = GetParam();
    SubstituteService service({QStringLiteral("--dialect"), QStringLiteral("sequence")});
    ASSERT_TRUE(service.isListening());

    QNetworkRequest request(QUrl(service.endpoint(QString::fromLatin1(c.path))));
    request.setRawHeader("X-Api-App-Key", "vendor-app");
    request.setRawHeader("X-Api-Access-Key", "vendor-token");
    request.setRawHeader("X-Api-Resource-Id", "volc.bigasr.sauc.duration");
    QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.setRawHeader("X-Api-Request-Id", (c.lowerCaseRequestID ? requestID : requestID.toUpper()).toLatin1());
    if (c.sequenceHeader) {
        request.setRawHeader("X-Api-Sequence", "-1");
    }
    QWebSocket socket;
    QList<QByteArray> answers;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                     [&answers](const QByteArray& message) { answers.append(message); });
    bool connected = false;
    QObject::connect(&socket, &QWebSocket::connected, [&connected] { connected = true; });
    socket.open(request);
    ASSERT_TRUE(QTest::qWaitFor([&connected] { return connected; }, 15000));

    const QJsonObject document{
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("uid"), QStringLiteral("demo-user-42")}}},
        {QStringLiteral("audio"), QJsonObject{{QStringLiteral("format"), QString::fromLatin1(c.format)},
                                              {QStringLiteral("rate"), 16000},
                                              {QStringLiteral("bits"), 16},
                                              {QStringLiteral("channel"), 1},
                                              {QStringLiteral("codec"), QStringLiteral("raw")}}},
        {QStringLiteral("request"), QJsonObject{{QStringLiteral("model_name"), QStringLiteral("bigmodel")},
                                                {QStringLiteral("enable_punc"), true}}},
    };
    qint32 sequence = 1;
    const auto number = [&c, &sequence](bool last) -> std::optional<qint32> {
        if (!c.numbered) {
            return std::nullopt;
        }
        const qint32 n = sequence++;
        return last ? -n : n;
    };
    socket.sendBinaryMessage(packet(1, c.numbered ? 1 : 0, 1, c.compress, number(false),
                                    QJsonDocument(document).toJson(QJsonDocument::Compact)));
    // As the published client does: nothing more until the request is answered.
    ASSERT_TRUE(QTest::qWaitFor([&answers] { return !answers.isEmpty(); }, 15000));

    const bool wav = QByteArray(c.format) == "wav";
    const QByteArray pcm(6400, '\x05');
    for (int i = 0; i < 3; ++i) {
        const QByteArray audio = (wav && i == 0 ? wavHeader() : QByteArray()) + pcm;
        socket.sendBinaryMessage(packet(2, c.numbered ? 1 : 0, c.audioSerialization, c.compress, number(false), audio));
    }
    socket.sendBinaryMessage(packet(2, c.numbered ? 3 : 2, c.audioSerialization, c.compress, number(true), pcm));

    // The final result is marked last (flags 2 or 3) and carries the transcript.
    const auto final = [&answers]() -> std::optional<QByteArray> {
        for (const QByteArray& answer : answers) {
            if (answer.size() >= 8 && (quint8(answer[1]) & 0x02)) {
                return answer;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&final] { return final().has_value(); }, 15000))
        << service.lines().join(QLatin1Char('\n')).toStdString();
    const QByteArray last = *final();
    const qsizetype sizeAt = (quint8(last[1]) & 0x01) ? 8 : 4;
    const QByteArray body = last.mid(sizeAt + 4, bigEndianAt(last, sizeAt));
    const QByteArray text = (quint8(last[2]) & 0x0F) == 1 ? gunzip(body) : body;
    EXPECT_EQ(
        QJsonDocument::fromJson(text).object().value(QStringLiteral("result")).toObject().value(QStringLiteral("text")),
        QStringLiteral("你好，世界。"));
    // Only the samples count as audio: the header is not taken for sound.
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO 6400")).size(), 4);
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("WAV-HEADER")).size(), wav ? 1 : 0);
    socket.close();
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, VendorShapedSession,
    ::testing::Values(
        VendorCase{"AsThePublishedClientSends", "wav", true, 1, true, true, false, "/api/v3/sauc/bigmodel"},
        VendorCase{"WavOnTheAsyncPath", "wav", true, 1, true, false, false, "/api/v3/sauc/bigmodel_async"},
        VendorCase{"PcmMarkedJsonUnnumbered", "pcm", false, 1, true, true, false, "/api/v3/sauc/bigmodel_async"},
        VendorCase{"UncompressedNumberedPcm", "pcm", true, 0, false, false, true, "/api/v3/sauc/bigmodel"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

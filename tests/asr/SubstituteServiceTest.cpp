// The substitute must notice a client that gets the exchange wrong, or the client tests that
// find no violations would prove nothing. A bare WebSocket plays the faulty client here.

#include "SubstituteService.h"

#include "asr/RecognitionFrames.h"
#include "asr/RecognitionPayloads.h"
#include "support/TestCertificateAuthority.h"

#include <QNetworkRequest>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

namespace {

QByteArray gz(const QByteArray& data)
{
    return GzipCodec::zlibTransform(data, false).bytes;
}

QByteArray startConnection()
{
    return RecognitionFrames::frameBytes(1, RecognitionEvent::startConnection, std::nullopt, 1,
                                         gz(RecognitionPayloads::connectionPayload(std::nullopt)));
}

QByteArray withByte(QByteArray frame, int index, char value)
{
    frame[index] = value;
    return frame;
}

struct ViolationCase {
    const char* name;
    bool headers;
    QList<QByteArray> frames;
    const char* text; // sent as a text message when set
    const char* expected;
};

void PrintTo(const ViolationCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class SubstituteNoticesViolations : public ::testing::TestWithParam<ViolationCase> {
protected:
    static void SetUpTestSuite() { TestCertificateAuthority::instance().trustInDefaultConfiguration(); }
};

TEST_P(SubstituteNoticesViolations, ReportsIt)
{
    qputenv("ASR_SUBSTITUTE_KEY", "k");
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    QNetworkRequest request(QUrl(service.endpoint()));
    if (GetParam().headers) {
        request.setRawHeader("X-Api-Key", "k");
        request.setRawHeader("X-Api-Resource-Id", "volc.seedasr.sauc.duration");
        request.setRawHeader("X-Api-Request-Id", "6F9619FF-8B86-D011-B42D-00C04FC964FF");
        request.setRawHeader("X-Api-Sequence", "-1");
    }
    QWebSocket socket;
    bool connected = false;
    QObject::connect(&socket, &QWebSocket::connected, [&connected] { connected = true; });
    socket.open(request);
    ASSERT_TRUE(QTest::qWaitFor([&connected] { return connected; }, 15000));
    for (const QByteArray& frame : GetParam().frames) {
        socket.sendBinaryMessage(frame);
    }
    if (GetParam().text) {
        socket.sendTextMessage(QString::fromUtf8(GetParam().text));
    }
    ASSERT_TRUE(service.waitForLine(QStringLiteral("VIOLATION")));
    EXPECT_TRUE(service.violations().value(0).contains(QString::fromUtf8(GetParam().expected)))
        << service.violations().join(QLatin1Char('\n')).toStdString();
    socket.close(QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(service.stop(), 2);
}

const QByteArray goodStart = startConnection();

INSTANTIATE_TEST_SUITE_P(
    Faults, SubstituteNoticesViolations,
    ::testing::Values(
        ViolationCase{"MissingHeaders", false, {goodStart}, nullptr, "X-Api-Key is missing"},
        ViolationCase{"UncompressedPayload",
                      true,
                      {RecognitionFrames::frameBytes(1, RecognitionEvent::startConnection, std::nullopt, 1,
                                                     RecognitionPayloads::connectionPayload(std::nullopt))},
                      nullptr,
                      "not one complete gzip member"},
        ViolationCase{"CompressionNibbleZero", true, {withByte(goodStart, 2, 0x10)}, nullptr, "compression is 0"},
        // A first frame with flags 0 is the other framing, which an event-only endpoint refuses;
        // within an event exchange it is a mistake.
        ViolationCase{"FlagsNotFour", true, {goodStart, withByte(goodStart, 1, 0x10)}, nullptr, "flags are 0"},
        ViolationCase{"FlagsOfNeitherFraming", true, {withByte(goodStart, 1, 0x15)}, nullptr, "flags are 5"},
        ViolationCase{"WrongFirstByte", true, {withByte(goodStart, 0, 0x21)}, nullptr, "byte 0 is 0x21"},
        ViolationCase{"TrailingByte", true, {goodStart + "x"}, nullptr, "does not match"},
        ViolationCase{"AudioBeforeTheSession",
                      true,
                      {RecognitionFrames::frameBytes(2, RecognitionEvent::taskRequest,
                                                     QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FE"), 0,
                                                     gz(QByteArray(64, 'a')))},
                      nullptr,
                      "while expecting StartConnection"},
        ViolationCase{"ConnectionEventNotZero",
                      true,
                      {RecognitionFrames::frameBytes(1, RecognitionEvent::startConnection, std::nullopt, 1,
                                                     gz(RecognitionPayloads::connectionPayload(std::nullopt)
                                                            .replace("\"event\":0", "\"event\":1")))},
                      nullptr,
                      "\"event\" should be the number 0"},
        ViolationCase{"TextMessage", true, {}, "hello", "text message"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

/*
 * Pins down the binary framing of messages to and from the speech service, and the error texts
 * shown to the user. The encode tests compare the leading bytes of a frame with literal hex, then
 * inflate the payload and compare it with the input. The decode tests form one table: a message
 * goes through RecognitionFrames::decode and the resulting variant is compared as a whole. The
 * helpers write lengths and gzip data with the production functions, so the literal hex is what
 * fixes the byte layout independently of them.
 */
#include "asr/RecognitionFrames.h"

#include <gtest/gtest.h>

// Readable failures for the variant comparisons above.
void PrintTo(const DecodedFrame& frame, std::ostream* os)
{
    // The last branch reads CompressionError with std::get, which throws for another alternative,
    // so a type added to DecodedFrame needs its own branch before it.
    if (std::holds_alternative<IgnoredFrame>(frame)) {
        *os << "ignored";
    } else if (const auto* e = std::get_if<EventResponse>(&frame)) {
        *os << "event " << e->event << " id=" << (e->sessionID ? e->sessionID->toStdString() : "<none>")
            << " payload=" << (e->payload ? e->payload->toStdString() : "<none>");
    } else if (const auto* a = std::get_if<ASRError>(&frame)) {
        *os << "ASRError " << a->description().toStdString();
    } else {
        *os << "CompressionError " << std::get<CompressionError>(frame).description().toStdString();
    }
}

namespace {

QByteArray hex(const char* text)
{
    // fromHex skips characters that are not hex digits, so the spaces in the literals only mark
    // fields: "11941100 00000032" gives eight bytes.
    return QByteArray::fromHex(text);
}

QByteArray be32(quint32 value)
{
    QByteArray out;
    RecognitionFrames::appendUInt32(out, value);
    return out;
}

QByteArray gz(const QByteArray& data)
{
    // The second argument picks the direction: false compresses, true inflates.
    return GzipCodec::zlibTransform(data, false).bytes;
}

// A server frame: header bytes, event number, then optional id and payload fields as given.
QByteArray serverFrame(const char* header, quint32 event, const std::optional<QByteArray>& id,
                       const std::optional<QByteArray>& payload)
{
    // Absent and empty fields differ on the wire: an id of std::nullopt adds nothing, while an
    // empty QByteArray adds the length 00000000 and no bytes. Lengths are taken from the bytes
    // given, so cases that need a wrong length write it by hand.
    QByteArray frame = hex(header) + be32(event);
    if (id) {
        frame += be32(static_cast<quint32>(id->size())) + *id;
    }
    if (payload) {
        frame += be32(static_cast<quint32>(payload->size())) + *payload;
    }
    return frame;
}

// 36 ASCII characters, so the UTF-8 length is 36 (0x24). The fixed offsets 12, 48 and 52 in the
// encode tests depend on it.
const QString sessionID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

TEST(RecognitionFramesEncode, StartSessionFrameLayout)
{
    const QByteArray payload = R"({"user":{}})";
    const EncodedFrame encoded =
        RecognitionFrames::encodeFrame(1, RecognitionEvent::startSession, sessionID, 1, payload);
    const QByteArray frame = std::get<QByteArray>(encoded);
    // Four header bytes, event 100 (0x64), then the id length 36 (0x24). The high half of the
    // second header byte is the message type 1 passed first; the high half of the third is the
    // serialization 1 passed fourth.
    EXPECT_EQ(frame.left(12), hex("11141100 00000064 00000024"));
    EXPECT_EQ(frame.mid(12, 36), sessionID.toUtf8());
    // The id ends at 12 + 36 = 48, so the payload length sits there and the payload starts at 52.
    const quint32 size = RecognitionFrames::readUInt32(frame, 48);
    ASSERT_EQ(frame.size(), 52 + qsizetype(size));
    // Gzip output may differ between zlib builds, so the inflated payload is compared, not the
    // compressed bytes.
    EXPECT_EQ(GzipCodec::zlibTransform(frame.mid(52), true).bytes, payload);
}

TEST(RecognitionFramesEncode, AudioFramesAreGzippedWithRawSerialization)
{
    const QByteArray pcm(6400, '\x01');
    const QByteArray frame =
        std::get<QByteArray>(RecognitionFrames::encodeFrame(2, RecognitionEvent::taskRequest, sessionID, 0, pcm));
    // Type 2 and serialization 0 turn the second and third bytes into 24 and 01. The low half of
    // the third stays 1, because audio is gzipped too. Event 200 is 0xC8.
    EXPECT_EQ(frame.left(12), hex("11240100 000000C8 00000024"));
    EXPECT_EQ(GzipCodec::zlibTransform(frame.mid(52), true).bytes, pcm);
}

TEST(RecognitionFramesEncode, StartConnectionHasNoSessionIdField)
{
    const QByteArray frame = std::get<QByteArray>(
        RecognitionFrames::encodeFrame(1, RecognitionEvent::startConnection, std::nullopt, 1, "{}"));
    EXPECT_EQ(frame.left(8), hex("11141100 00000001"));
    // Without an id its length field is left out as well, so the payload length follows the event
    // at offset 8 and 4 + 4 + 4 = 12 bytes come before the payload.
    EXPECT_EQ(qsizetype(RecognitionFrames::readUInt32(frame, 8)), frame.size() - 12);
}

TEST(RecognitionFramesEncode, SessionIdLengthCountsUtf8Bytes)
{
    const QByteArray frame =
        RecognitionFrames::frameBytes(1, RecognitionEvent::finishSession, QStringLiteral("会话"), 1, QByteArray("p"));
    // Two characters of three UTF-8 bytes each: the length must be 6, not the QString size 2, or a
    // reader would look for the payload length inside the id. That length belongs at 12 + 6 = 18.
    EXPECT_EQ(frame.mid(8, 4), be32(6));
    EXPECT_EQ(frame.mid(12, 6), QStringLiteral("会话").toUtf8());
    EXPECT_EQ(frame.mid(18), be32(1) + "p");
}

// One message and the exact variant decode must give for it. GoogleTest makes the name part of the
// test name, so it may hold only letters, digits and underscores and must be unique in the table.
struct DecodeCase {
    const char* name;
    QByteArray message;
    DecodedFrame expected;
};

// Test names in ctest show the case name, not its bytes.
void PrintTo(const DecodeCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class RecognitionFramesDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RecognitionFramesDecode, DecodesAsExpected)
{
    // Variant equality needs the same alternative and equal contents, so an event with an absent
    // payload does not equal one with an empty payload.
    EXPECT_EQ(RecognitionFrames::decode(GetParam().message), GetParam().expected);
}

// Objects at namespace scope are initialised in the order of their definitions, so this has to
// stay below sessionID.
const QByteArray id = sessionID.toUtf8();
const QByteArray result = R"({"result":{"text":"你好"}})";
const ASRError invalidResponse(ASRError::Kind::invalidResponse);

// In the cases below std::nullopt stands for a field that was missing or not valid UTF-8, and
// QString("") for an id sent with length zero.
EventResponse event(quint32 number, std::optional<QString> session, std::optional<QString> payload)
{
    return EventResponse{number, std::move(session), std::move(payload)};
}

// The low half of the first byte counts the header in units of four bytes: 12 means 8, so the
// event is read after AABBCCDD, and 1F means 60, past the end of a 12-byte message. An event frame
// whose lengths point past the end is ignored, while an error frame in the same state gives
// invalidResponse. A length of FFFFFFFF must not overflow the bounds check. Data that is not gzip
// fails an event frame with zlib's data error -3, but in an error frame the raw bytes are kept as
// the message.
INSTANTIATE_TEST_SUITE_P(
    Frames, RecognitionFramesDecode,
    ::testing::Values(
        DecodeCase{"ThreeBytesFailTheSession", hex("119411"), invalidResponse},
        DecodeCase{"FourByteEventFrameIsIgnored", hex("11941100"), IgnoredFrame{}},
        DecodeCase{"GzipPayloadIsInflated", serverFrame("11941100", 451, id, gz(result)),
                   event(451, sessionID, QString::fromUtf8(result))},
        DecodeCase{"MessageType11DecodesLike9", serverFrame("11B41000", 152, id, result),
                   event(152, sessionID, QString::fromUtf8(result))},
        DecodeCase{"FlagsOneAreIgnored", serverFrame("11911100", 150, id, gz("{}")), IgnoredFrame{}},
        DecodeCase{"FlagsThreeAreIgnored", serverFrame("11931100", 150, id, gz("{}")), IgnoredFrame{}},
        DecodeCase{"HeaderSizeTwoSkipsExtraBytes", serverFrame("12941000AABBCCDD", 150, id, QByteArray("{}")),
                   event(150, sessionID, QStringLiteral("{}"))},
        DecodeCase{"EventOnlyHasNeitherIdNorPayload", serverFrame("11941100", 150, std::nullopt, std::nullopt),
                   event(150, std::nullopt, std::nullopt)},
        DecodeCase{"ZeroLengthIdIsEmptyAndPayloadAbsent", hex("11941100 00000032 00000000"),
                   event(50, QString(""), std::nullopt)},
        DecodeCase{"NonZeroIdLengthWithoutBytesIsIgnored", hex("11941100 00000032 00000005"), IgnoredFrame{}},
        DecodeCase{"PayloadSizePastTheEndIsIgnored", serverFrame("11941000", 152, id, std::nullopt) + be32(10) + "abc",
                   IgnoredFrame{}},
        DecodeCase{"HugeLengthDoesNotWrap", hex("11941100 00000096 FFFFFFFF 00"), IgnoredFrame{}},
        DecodeCase{"GzipFlagOnNonGzipPayloadFails", serverFrame("11941100", 451, id, QByteArray("plain")),
                   CompressionError(CompressionError::Kind::stream, -3)},
        DecodeCase{"InvalidUtf8PayloadIsAbsent", serverFrame("11941000", 51, QByteArray(), QByteArray("\xff\xfe")),
                   event(51, QString(""), std::nullopt)},
        DecodeCase{"InvalidUtf8IdIsAbsent", serverFrame("11941000", 150, QByteArray("\xc3"), QByteArray("{}")),
                   event(150, std::nullopt, QStringLiteral("{}"))},
        DecodeCase{"UnknownEventNumbersStillDecode", serverFrame("11941000", 777, id, QByteArray("x")),
                   event(777, sessionID, QStringLiteral("x"))},
        DecodeCase{"ClientMessageTypesAreIgnored", serverFrame("11141100", 1, std::nullopt, gz("{}")), IgnoredFrame{}},
        DecodeCase{"ErrorFramePlainMessage", hex("11F01000") + be32(12) + be32(3) + "abc",
                   ASRError::serviceError(12, "abc")},
        DecodeCase{"ErrorFrameGzipMessage",
                   hex("11F01100") + be32(45000001) + be32(gz("密钥无效").size()) + gz("密钥无效"),
                   ASRError::serviceError(45000001, QStringLiteral("密钥无效"))},
        DecodeCase{"ErrorFrameBadGzipUsesRawBytes", hex("11F01100") + be32(7) + be32(4) + "oops",
                   ASRError::serviceError(7, "oops")},
        DecodeCase{"ErrorFrameInvalidUtf8", hex("11F01000") + be32(9) + be32(2) + "\xff\xff",
                   ASRError::serviceError(9, QStringLiteral("未知错误"))},
        DecodeCase{"ErrorFrameFlagsAreNotExamined", hex("11F31000") + be32(1) + be32(1) + "x",
                   ASRError::serviceError(1, "x")},
        DecodeCase{"ErrorFrameWithoutCodeAndLength", hex("11F01000 0000000C"), invalidResponse},
        DecodeCase{"ErrorFrameMessagePastTheEnd", hex("11F01000") + be32(12) + be32(9) + "abc", invalidResponse},
        DecodeCase{"HeaderSizeBeyondTheMessage", hex("1F941100 00000032 00000000"), IgnoredFrame{}},
        DecodeCase{"PayloadInflatingPastTheCapFails",
                   serverFrame("11941100", 451, id, gz(QByteArray(GzipCodec::maxInflatedSize, ' ') + result)),
                   CompressionError(CompressionError::Kind::outputTooLarge, 0)},
        DecodeCase{"PayloadMemberCutShortFails", serverFrame("11941100", 152, id, gz(result).chopped(8)),
                   CompressionError(CompressionError::Kind::truncated, 0)},
        DecodeCase{"ErrorFrameInflatingPastTheCapIsTooLarge",
                   hex("11F01100") + be32(7) + be32(gz(QByteArray(2 * 1024 * 1024, 'e')).size()) +
                       gz(QByteArray(2 * 1024 * 1024, 'e')),
                   ASRError(ASRError::Kind::tooLarge)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct ErrorMessageCaseTable {
    quint32 code;
    const char* description;
};

TEST(ASRErrorDescriptions, ServiceErrorCodesSayWhatToDo)
{
    const ErrorMessageCaseTable cases[] = {
        {45000000, "豆包语音识别拒绝了音频包的序号。请在设置中把“识别协议”改为“自动”后重试。"},
        {45000001, "豆包语音识别认为请求参数无效：请检查 Resource ID 和凭证类型是否与控制台开通的服务一致。"},
        {45000002, "豆包语音识别没有收到声音：请检查麦克风是否可用后重试。"},
        {45000081, "豆包语音识别等待音频超时：请检查网络是否稳定后重试。"},
        {45000151, "豆包语音识别不支持发送的音频格式：请把“识别协议”改为“自动”后重试。"},
        {45000292, "豆包语音识别的并发额度已用完，请稍后再试或在控制台提高额度。"},
        {55000031, "豆包语音识别服务繁忙，请稍后再试。"},
        {55000001, "豆包语音识别服务内部错误（55000001），请稍后再试；反复出现时，请把输入历史“详情”中的日志 ID "
                   "提供给豆包客服。"},
        // Codes without advice keep the service's words, bounded.
        {12, "豆包 API 错误：12: the words"},
        {4294967295u, "豆包 API 错误：4294967295: the words"},
    };
    for (const auto& c : cases) {
        // The same service message goes in for each code. Codes with advice drop it; 12 and
        // 4294967295 show it with the line break turned into a space. The largest quint32 would
        // print as -1 if it passed through a signed 32-bit type.
        const QString description = ASRError::serviceError(c.code, QStringLiteral("the\nwords")).description();
        EXPECT_EQ(description, QString::fromUtf8(c.description)) << c.code;
    }
}

TEST(RecognitionFrames, EventNumbersConvertOnlyForKnownValues)
{
    for (quint32 known : {1u, 50u, 51u, 100u, 102u, 150u, 152u, 200u, 450u, 451u, 459u}) {
        // Stops the test on an empty optional, because the next line dereferences it.
        ASSERT_TRUE(RecognitionFrames::eventFromRaw(known).has_value()) << known;
        EXPECT_EQ(static_cast<quint32>(*RecognitionFrames::eventFromRaw(known)), known);
    }
    // Direct neighbours of known numbers plus the largest quint32, so a range check in place of an
    // exact list would fail: 101 lies between 100 and 102.
    for (quint32 unknown : {0u, 2u, 49u, 101u, 153u, 452u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(RecognitionFrames::eventFromRaw(unknown).has_value()) << unknown;
    }
}

struct ErrorMessageCase {
    ASRError error;
    QString description;
};

TEST(ASRErrorDescriptions, AreTheUserFacingChineseMessages)
{
    // Details from outside end up on one line: a carriage return with line feed becomes a single
    // space, and ESC and BEL are dropped. They are cut after 240 characters and get an ellipsis:
    // "a b" is 3, so 237 x remain; "]0;title" is 8, so 232 h remain. A close without a reason
    // leaves out the whole reason part.
    const ErrorMessageCase cases[] = {
        {ASRError::server(QStringLiteral("账号未开通")), QStringLiteral("豆包 API 错误：账号未开通")},
        {ASRError(ASRError::Kind::invalidEndpoint), QStringLiteral("豆包 WebSocket Endpoint 无效。")},
        {ASRError(ASRError::Kind::invalidRequest), QStringLiteral("无法生成豆包识别请求。")},
        {ASRError(ASRError::Kind::invalidResponse), QStringLiteral("豆包返回了无法解析的数据。")},
        {ASRError(ASRError::Kind::notConnected), QStringLiteral("尚未连接到豆包语音识别服务。")},
        {ASRError(ASRError::Kind::connectionTimeout), QStringLiteral("连接豆包语音识别服务超时。")},
        {ASRError(ASRError::Kind::recognitionTimeout), QStringLiteral("等待豆包返回识别结果超时。")},
        {ASRError(ASRError::Kind::tooLarge), QStringLiteral("豆包返回的数据过大，已停止接收。")},
        {ASRError(ASRError::Kind::invalidHeaderValue),
         QStringLiteral("豆包语音识别 API Key 或资源 ID 含有换行等无法发送的字符。")},
        {ASRError(ASRError::Kind::hostNotFound, QStringLiteral("Host not found")),
         QStringLiteral("无法连接豆包语音识别服务：找不到服务器（Host not found）。")},
        {ASRError(ASRError::Kind::connectionRefused, QStringLiteral("Connection refused")),
         QStringLiteral("无法连接豆包语音识别服务：服务器拒绝连接（Connection refused）。")},
        {ASRError(ASRError::Kind::upgradeRefused, QStringLiteral("403")),
         QStringLiteral("无法连接豆包语音识别服务：服务拒绝了连接请求（403）。")},
        {ASRError(ASRError::Kind::certificateUntrusted, QStringLiteral("self signed")),
         QStringLiteral("无法连接豆包语音识别服务：服务器证书不受信任（self signed）。")},
        {ASRError(ASRError::Kind::tlsFailed, QStringLiteral("wrong version")),
         QStringLiteral("无法连接豆包语音识别服务：TLS 握手失败（wrong version）。")},
        {ASRError(ASRError::Kind::transportTimeout), QStringLiteral("无法连接豆包语音识别服务：连接超时。")},
        {ASRError(ASRError::Kind::transportFailed, QStringLiteral("Network unreachable")),
         QStringLiteral("无法连接豆包语音识别服务：网络错误（Network unreachable）。")},
        {ASRError::connectionClosed(1000, QString()), QStringLiteral("与豆包语音识别服务的连接已断开（代码 1000）。")},
        {ASRError::connectionClosed(1011, QStringLiteral("overloaded\r\nretry")),
         QStringLiteral("与豆包语音识别服务的连接已断开（代码 1011）。服务说明：overloaded retry")},
        // Outside words are one bounded line wherever they appear.
        {ASRError::server(QStringLiteral("a\nb") + QString(300, QLatin1Char('x'))),
         QStringLiteral("豆包 API 错误：a b") + QString(237, QLatin1Char('x')) + QStringLiteral("…")},
        {ASRError(ASRError::Kind::hostNotFound, QStringLiteral("\x1b]0;title\a") + QString(300, QLatin1Char('h'))),
         QStringLiteral("无法连接豆包语音识别服务：找不到服务器（]0;title") + QString(232, QLatin1Char('h')) +
             QStringLiteral("…）。")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
    }
}

} // namespace

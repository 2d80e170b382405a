#include "asr/EventWireDialect.h"
#include "asr/RecognitionPayloads.h"
#include "asr/SequenceWireDialect.h"

#include <gtest/gtest.h>

void PrintTo(const DecodedMessage& decoded, std::ostream* os)
{
    if (const auto* message = std::get_if<ServerMessage>(&decoded)) {
        *os << "message kind " << static_cast<int>(message->kind) << (message->inDialect ? " in" : " outside")
            << " the dialect, payload " << (message->payload ? message->payload->toStdString() : "<none>")
            << ", failure "
            << (message->failure ? message->failure->description().toStdString() : std::string("<none>"));
    } else if (const auto* error = std::get_if<ASRError>(&decoded)) {
        *os << "ASRError " << error->description().toStdString();
    } else {
        *os << "CompressionError " << std::get<CompressionError>(decoded).description().toStdString();
    }
}

namespace {

using Kind = ServerMessage::Kind;

QByteArray hex(const char* text)
{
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
    return GzipCodec::zlibTransform(data, false).bytes;
}

// A size-prefixed gzip member.
QByteArray sizedGz(const QByteArray& data)
{
    const QByteArray member = gz(data);
    return be32(static_cast<quint32>(member.size())) + member;
}

const QString sessionID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QByteArray id = sessionID.toUtf8();
const QByteArray result = R"({"result":{"text":"你好"}})";

RecognitionSettings dictation()
{
    return RecognitionSettings{QStringLiteral("key"), QStringLiteral("volc.seedasr.sauc.duration"),
                               QStringLiteral("wss://example.invalid/api/v3/sauc/bigmodel_async"),
                               QStringLiteral("zh-CN"), QStringList{QStringLiteral("豆包")}};
}

QByteArray chunk(int number)
{
    return QByteArray(6400, static_cast<char>(number));
}

QByteArray bytes(const EncodedFrame& encoded)
{
    return std::get<QByteArray>(encoded);
}

// A short dictation: the request, ten 200 ms chunks, the end of the audio.
QList<QByteArray> shortDictation(WireDialect& dialect)
{
    QList<QByteArray> frames{bytes(dialect.encodeRequest(dictation()))};
    if (dialect.hasHandshake()) {
        frames.append(bytes(dialect.encodeSessionStart(dictation())));
    }
    for (int i = 1; i <= 10; ++i) {
        frames.append(bytes(dialect.encodeAudio(chunk(i))));
    }
    frames.append(bytes(dialect.encodeFinish(dictation())));
    return frames;
}

TEST(SequenceDialectFrames, AShortDictationIsTheRequestTheAudioAndANumberedLastPacket)
{
    SequenceWireDialect dialect;
    const QList<QByteArray> frames = shortDictation(dialect);
    ASSERT_EQ(frames.size(), 12);
    // Full request: type 1, no sequence number, JSON, gzip; the session document.
    EXPECT_EQ(frames[0], hex("11101100") + sizedGz(RecognitionPayloads::sessionPayload(dictation())));
    for (int i = 1; i <= 10; ++i) {
        // Audio only: type 2, no sequence number, raw, gzip.
        EXPECT_EQ(frames[i], hex("11200100") + sizedGz(chunk(i))) << i;
    }
    // Last packet: type 2, flags 3, numbered -12 (the twelfth packet), empty.
    EXPECT_EQ(frames[11], hex("11230100 FFFFFFF4") + sizedGz(QByteArray()));
}

TEST(EventDialectFrames, AShortDictationIsUnchangedByteForByte)
{
    EventWireDialect dialect(sessionID);
    const QList<QByteArray> frames = shortDictation(dialect);
    ASSERT_EQ(frames.size(), 13);
    EXPECT_EQ(frames[0], hex("11141100 00000001") + sizedGz(RecognitionPayloads::connectionPayload(dictation())));
    EXPECT_EQ(frames[1],
              hex("11141100 00000064 00000024") + id + sizedGz(RecognitionPayloads::sessionPayload(dictation())));
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(frames[i + 1], hex("11240100 000000C8 00000024") + id + sizedGz(chunk(i))) << i;
    }
    EXPECT_EQ(frames[12],
              hex("11141100 00000066 00000024") + id + sizedGz(RecognitionPayloads::connectionPayload(dictation())));
}

ServerMessage message(Kind kind, bool inDialect, std::optional<QString> payload = std::nullopt,
                      std::optional<ASRError> failure = std::nullopt)
{
    ServerMessage m;
    m.kind = kind;
    m.inDialect = inDialect;
    m.payload = std::move(payload);
    m.failure = std::move(failure);
    return m;
}

struct ShapeCase {
    const char* name;
    QByteArray frame;
    DecodedMessage expected;
    bool event;    // what WireDialects::recognizes says for the event dialect
    bool sequence; // and for the sequence dialect
};

void PrintTo(const ShapeCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

// Labels and notes are for the log; the table compares what the session acts on.
DecodedMessage withoutWords(DecodedMessage decoded)
{
    if (auto* m = std::get_if<ServerMessage>(&decoded)) {
        m->label.clear();
        m->note.reset();
    }
    return decoded;
}

class SequenceDialectReads : public ::testing::TestWithParam<ShapeCase> {};
class EventDialectReads : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SequenceDialectReads, EachServerShapeAsItsOutcome)
{
    EXPECT_EQ(withoutWords(SequenceWireDialect().decode(GetParam().frame)), GetParam().expected);
    EXPECT_EQ(WireDialects::recognizes(RecognitionDialect::event, GetParam().frame), GetParam().event);
    EXPECT_EQ(WireDialects::recognizes(RecognitionDialect::sequence, GetParam().frame), GetParam().sequence);
}

TEST_P(EventDialectReads, EachServerShapeAsItsOutcome)
{
    EXPECT_EQ(withoutWords(EventWireDialect(sessionID).decode(GetParam().frame)), GetParam().expected);
    EXPECT_EQ(WireDialects::recognizes(RecognitionDialect::event, GetParam().frame), GetParam().event);
    EXPECT_EQ(WireDialects::recognizes(RecognitionDialect::sequence, GetParam().frame), GetParam().sequence);
}

const QByteArray quota = hex("11F01100") + be32(45000292) + sizedGz("quota exceeded");
const QByteArray eventConnectionStarted = hex("11941100 00000032 00000000") + sizedGz("{}");
const QByteArray sequencePartial = hex("11901100") + sizedGz(result);
const ASRError invalidResponse(ASRError::Kind::invalidResponse);

INSTANTIATE_TEST_SUITE_P(
    Shapes, SequenceDialectReads,
    ::testing::Values(
        ShapeCase{"PartialUnnumbered", sequencePartial, message(Kind::partial, true, QString::fromUtf8(result)), false,
                  true},
        ShapeCase{"PartialNumberedPlain", hex("11911000 00000002") + be32(result.size()) + result,
                  message(Kind::partial, true, QString::fromUtf8(result)), false, true},
        ShapeCase{"FinalNumberedNegative", hex("11931100 FFFFFFFB") + sizedGz(result),
                  message(Kind::final, true, QString::fromUtf8(result)), false, true},
        ShapeCase{"FinalUnnumbered", hex("11921100") + sizedGz(result),
                  message(Kind::final, true, QString::fromUtf8(result)), false, true},
        ShapeCase{"AcknowledgementWithoutPayload", hex("11B10000 00000001"), message(Kind::acknowledged, true), false,
                  true},
        ShapeCase{"ErrorFrame", quota,
                  message(Kind::error, false, std::nullopt, ASRError::serviceError(45000292, "quota exceeded")), false,
                  false},
        ShapeCase{"ErrorFrameCutShort", hex("11F01000 0000000C"), invalidResponse, false, false},
        ShapeCase{"EventFramedAnswer", eventConnectionStarted, message(Kind::nothing, false), true, false},
        ShapeCase{"ThreeBytes", hex("119011"), invalidResponse, false, false},
        ShapeCase{"PayloadMarkedGzipIsNot", hex("11901100") + be32(5) + "plain",
                  CompressionError(CompressionError::Kind::stream, -3), false, true},
        ShapeCase{"SizePastTheEnd", hex("11901000") + be32(10) + "abc", message(Kind::nothing, true), false, false},
        ShapeCase{"InterimNotUtf8ShowsNothing", hex("11901000") + be32(2) + "\xff\xfe", message(Kind::nothing, true),
                  false, true},
        ShapeCase{"ClientTypeIsIgnored", hex("11201100") + sizedGz("x"), message(Kind::nothing, false), false, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Shapes, EventDialectReads,
    ::testing::Values(
        ShapeCase{"ConnectionStarted", eventConnectionStarted, message(Kind::connectionStarted, true), true, false},
        ShapeCase{"ConnectionFailed", hex("11941000 00000033 00000000") + be32(15) + QByteArray("账号未开通"),
                  message(Kind::refused, true, std::nullopt, ASRError::server(QStringLiteral("账号未开通"))), true,
                  false},
        ShapeCase{"SessionStartedOurs", hex("11941000 00000096 00000024") + id + be32(2) + "{}",
                  message(Kind::sessionStarted, true), true, false},
        ShapeCase{"SessionStartedTheirs", hex("11941000 00000096 00000001") + "x" + be32(2) + "{}",
                  message(Kind::nothing, true), true, false},
        ShapeCase{"InterimResult", hex("11941100 000001C3 00000024") + id + sizedGz(result),
                  message(Kind::partial, true, QString::fromUtf8(result)), true, false},
        ShapeCase{"SessionFinishedWithoutPayload", hex("11941000 00000098 00000024") + id, message(Kind::final, true),
                  true, false},
        ShapeCase{"UnknownEventNumber", hex("11941000 00000309 00000024") + id, message(Kind::nothing, true), false,
                  false},
        ShapeCase{"SequenceFramedAnswer", sequencePartial, message(Kind::nothing, false), false, true},
        ShapeCase{"ErrorFrame", quota,
                  message(Kind::error, false, std::nullopt, ASRError::serviceError(45000292, "quota exceeded")), false,
                  false},
        ShapeCase{"ThreeBytes", hex("119411"), invalidResponse, false, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(WireDialects, NamesAndTheOtherOne)
{
    EXPECT_EQ(WireDialects::name(RecognitionDialect::event), QStringLiteral("event"));
    EXPECT_EQ(WireDialects::name(RecognitionDialect::sequence), QStringLiteral("sequence"));
    EXPECT_EQ(WireDialects::other(RecognitionDialect::event), RecognitionDialect::sequence);
    EXPECT_EQ(WireDialects::make(RecognitionDialect::sequence, sessionID)->kind(), RecognitionDialect::sequence);
    EXPECT_FALSE(WireDialects::make(RecognitionDialect::sequence, sessionID)->hasHandshake());
    EXPECT_TRUE(WireDialects::make(RecognitionDialect::event, sessionID)->hasHandshake());
}

} // namespace

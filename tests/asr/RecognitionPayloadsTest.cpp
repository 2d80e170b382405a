/*
 * Checks the JSON that opens a connection or session, and the reading of a transcript from what
 * the service returns. Documents are parsed again before they are compared, so member order does
 * not matter, and settings() supplies a base whose language and hot words add nothing to the
 * document. Two tables cover the readers: extractTranscript answers with an empty string when a
 * document has no usable text, while readTranscript can also refuse a broken document with
 * std::nullopt.
 */
#include "asr/RecognitionPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QJsonObject parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The object is empty after a parse error, and a check that some member is absent would pass
    // on it, so the error itself has to be reported here.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return document.object();
}

// The default endpoint is not the non-streaming one, so zh-CN stays out of the document, and there
// are no hot words by default.
RecognitionSettings settings(QString endpoint = QStringLiteral("wss://asr.example/api/v3/sauc/bigmodel_async"),
                             QString language = QStringLiteral("zh-CN"), QStringList hotwords = {})
{
    // Values go in by position and the first four are all strings, so their order must follow the
    // members of RecognitionSettings.
    return RecognitionSettings{QStringLiteral("key"), QStringLiteral("volc.seedasr.sauc.duration"), std::move(endpoint),
                               std::move(language), std::move(hotwords)};
}

TEST(RecognitionPayloads, SessionDocumentHasEveryFixedMember)
{
    const QJsonObject expected = parsed(R"({
        "user": {"uid": "voxmere-macos", "platform": "macOS", "app_version": "1.0"},
        "audio": {"format": "pcm", "codec": "raw", "rate": 16000, "bits": 16, "channel": 1},
        "request": {"model_name": "bigmodel", "enable_nonstream": true, "show_utterances": true,
                    "result_type": "full", "enable_itn": true, "enable_punc": true, "enable_ddc": true}})");
    // Whole objects are compared, so an additional member fails the test just as a missing one
    // does.
    EXPECT_EQ(parsed(RecognitionPayloads::sessionPayload(settings())), expected);
    EXPECT_EQ(parsed(RecognitionPayloads::sessionPayload(std::nullopt)), expected);
}

TEST(RecognitionPayloads, SessionDocumentIsCompact)
{
    const QByteArray json = RecognitionPayloads::sessionPayload(settings());
    // None of the values in this document contains a blank, so a space or line break could only
    // come from formatting. Settings with a hot word like "say hi" would not suit this check.
    EXPECT_FALSE(json.contains(' '));
    EXPECT_FALSE(json.contains('\n'));
}

// sent is the language the audio member must carry; std::nullopt means that the language must be
// missing, not empty.
struct LanguageCase {
    const char* name;
    QString endpoint;
    QString language;
    std::optional<QString> sent;
};

// Test names in ctest show the case name, not its bytes.
void PrintTo(const LanguageCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class SessionLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SessionLanguage, IsSentOnlyToTheNonStreamingModel)
{
    const QJsonObject audio =
        parsed(RecognitionPayloads::sessionPayload(settings(GetParam().endpoint, GetParam().language)))
            .value(QLatin1String("audio"))
            .toObject();
    if (GetParam().sent) {
        EXPECT_EQ(audio.value(QLatin1String("language")).toString(), *GetParam().sent);
    } else {
        EXPECT_FALSE(audio.contains(QLatin1String("language")));
    }
}

const QString nostream = QStringLiteral("wss://h/api/v3/sauc/bigmodel_nostream");
const QString async = QStringLiteral("wss://h/api/v3/sauc/bigmodel_async");

// The language goes out when the endpoint contains bigmodel_nostream, in lower case and at any
// place, here even in the query, and the language itself is neither empty nor auto.
INSTANTIATE_TEST_SUITE_P(
    Rules, SessionLanguage,
    ::testing::Values(LanguageCase{"NostreamEnglish", nostream, QStringLiteral("en-US"), QStringLiteral("en-US")},
                      LanguageCase{"NostreamAuto", nostream, QStringLiteral("auto"), std::nullopt},
                      LanguageCase{"NostreamEmpty", nostream, QString(), std::nullopt},
                      LanguageCase{"AsyncEndpoint", async, QStringLiteral("en-US"), std::nullopt},
                      LanguageCase{"CaseSensitiveSubstring", QStringLiteral("wss://h/BIGMODEL_NOSTREAM"),
                                   QStringLiteral("en-US"), std::nullopt},
                      LanguageCase{"SubstringAnywhere", QStringLiteral("wss://h/x?m=bigmodel_nostream"),
                                   QStringLiteral("zh-CN"), QStringLiteral("zh-CN")}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RecognitionPayloads, HotWordsTravelAsAnEscapedJsonString)
{
    // The repeated word must stay twice and in its place. The quotes in the last word test
    // escaping at two levels: each has one backslash before it in the inner document and three in
    // the session bytes.
    const QStringList words{QStringLiteral("豆包"), QStringLiteral("ToDesk"), QStringLiteral("豆包"),
                            QStringLiteral("say \"hi\"")};
    const QByteArray json = RecognitionPayloads::sessionPayload(settings(async, QStringLiteral("zh-CN"), words));
    const QJsonValue context = parsed(json)
                                   .value(QLatin1String("request"))
                                   .toObject()
                                   .value(QLatin1String("corpus"))
                                   .toObject()
                                   .value(QLatin1String("context"));
    // context must be a string that holds JSON. For a nested object toString() would return an
    // empty string and hide what was really sent.
    ASSERT_TRUE(context.isString());
    EXPECT_EQ(
        context.toString(),
        QStringLiteral(R"({"hotwords":[{"word":"豆包"},{"word":"ToDesk"},{"word":"豆包"},{"word":"say \"hi\""}]})"));
    // The inner document is a string, so its quotes are escaped in the session document.
    EXPECT_TRUE(json.contains(R"(\"hotwords\")"));
}

TEST(RecognitionPayloads, NoHotWordsMeansNoCorpus)
{
    const QJsonObject request =
        parsed(RecognitionPayloads::sessionPayload(settings())).value(QLatin1String("request")).toObject();
    // An empty list leaves out the corpus member altogether instead of sending an empty hot word
    // list.
    EXPECT_FALSE(request.contains(QLatin1String("corpus")));
}

TEST(RecognitionPayloads, ConnectionDocumentEmbedsTheSessionDocumentWithEventZero)
{
    // This endpoint and a hot word bring in both optional members, language and corpus, so the
    // embedded document is compared with them present.
    const RecognitionSettings s = settings(nostream, QStringLiteral("en-US"), {QStringLiteral("Voxmere")});
    const QJsonObject document = parsed(RecognitionPayloads::connectionPayload(s));
    EXPECT_EQ(document.size(), 3);
    EXPECT_EQ(document.value(QLatin1String("namespace")).toString(), QStringLiteral("BidirectionalASR"));
    EXPECT_TRUE(document.value(QLatin1String("event")).isDouble());
    // The default -1 makes a missing event fail, where toInt() alone would also return 0.
    EXPECT_EQ(document.value(QLatin1String("event")).toInt(-1), 0);
    EXPECT_EQ(document.value(QLatin1String("req_params")).toObject(), parsed(RecognitionPayloads::sessionPayload(s)));
}

// QString treats null and empty as equal, so an expected QString() accepts either.
struct TranscriptCase {
    const char* name;
    QString input;
    QString expected;
};

// Test names in ctest show the case name, not its bytes.
void PrintTo(const TranscriptCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class ExtractTranscript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(ExtractTranscript, FollowsTheFallbacks)
{
    EXPECT_EQ(RecognitionPayloads::extractTranscript(GetParam().input), GetParam().expected);
}

// The order of the sources matters. A string in result.text wins even when empty or blank and is
// kept untrimmed; if it is missing or not a string, the utterances are joined, skipping those
// without a string text. One element that is not an object spoils the whole list: {"text":"a"}
// followed by "b" gives nothing, not "a". Plain text and a top-level array come back as trimmed
// text, while an object without a usable result gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Documents, ExtractTranscript,
    ::testing::Values(
        TranscriptCase{"UtterancesJoined",
                       QStringLiteral(R"({"result":{"utterances":[{"text":"你好，"},{"text":"世界。"}]}})"),
                       QStringLiteral("你好，世界。")},
        TranscriptCase{"TextWinsAndIsNotTrimmed",
                       QStringLiteral(R"({"result":{"text":" ","utterances":[{"text":"a"}]}})"), QStringLiteral(" ")},
        TranscriptCase{"EmptyTextIsReturnedEmpty",
                       QStringLiteral(R"({"result":{"text":"","utterances":[{"text":"a"}]}})"), QString()},
        TranscriptCase{"NonStringTextFallsBackToUtterances",
                       QStringLiteral(R"({"result":{"text":7,"utterances":[{"text":"a"},{"text":"b"}]}})"),
                       QStringLiteral("ab")},
        TranscriptCase{
            "UtterancesWithoutTextAreSkipped",
            QStringLiteral(R"({"result":{"utterances":[{"text":" a "},{"start":1},{"text":3},{"text":"b"}]}})"),
            QStringLiteral(" a b")},
        TranscriptCase{"UtterancesWithANonObjectGiveNothing",
                       QStringLiteral(R"({"result":{"utterances":[{"text":"a"},"b"]}})"), QString()},
        TranscriptCase{"ResultArrayOfObjects", QStringLiteral(R"({"result":[{"text":"a"},{"text":"b"}]})"),
                       QStringLiteral("ab")},
        TranscriptCase{"ResultArrayWithANonObject", QStringLiteral(R"({"result":[{"text":"a"},1]})"), QString()},
        TranscriptCase{"ResultString", QStringLiteral(R"({"result":"hello"})"), QString()},
        TranscriptCase{"NoResult", QStringLiteral(R"({"text":"hello"})"), QString()},
        TranscriptCase{"ResultObjectWithNeither", QStringLiteral(R"({"result":{"utterances":"x"}})"), QString()},
        TranscriptCase{"PlainTextIsTrimmed", QStringLiteral("  \t 识别结果 \n"), QStringLiteral("识别结果")},
        TranscriptCase{"TopLevelArrayIsTrimmedText", QStringLiteral(" [{\"text\":\"a\"}]\n"),
                       QStringLiteral("[{\"text\":\"a\"}]")},
        TranscriptCase{"UnicodeSpacesAreTrimmed", QStringLiteral("\u3000你好\u00a0"), QStringLiteral("你好")},
        TranscriptCase{"EmptyInput", QString(), QString()}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// std::nullopt means that the input was refused. An optional holding an empty QString is a
// different result, and the one that empty input must give.
struct ReadTranscriptCase {
    const char* name;
    QString input;
    std::optional<QString> expected;
};

void PrintTo(const ReadTranscriptCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class ReadTranscript : public ::testing::TestWithParam<ReadTranscriptCase> {};

TEST_P(ReadTranscript, RefusesBrokenDocumentsAndKeepsPlainText)
{
    EXPECT_EQ(RecognitionPayloads::readTranscript(GetParam().input), GetParam().expected);
}

// Input that starts with { or [ after white space must parse to its end, so a document cut short
// or followed by other text is refused. "a {b" starts otherwise and stays plain text in spite of
// its brace.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReadTranscript,
    ::testing::Values(ReadTranscriptCase{"Document", QStringLiteral(R"({"result":{"text":"你好"}})"),
                                         QStringLiteral("你好")},
                      ReadTranscriptCase{"ObjectCutShort", QStringLiteral(R"({"result":{"text":"你好)"), std::nullopt},
                      ReadTranscriptCase{"ArrayCutShort", QStringLiteral(" \n[{\"text\":\"a\"}"), std::nullopt},
                      ReadTranscriptCase{"TrailingGarbage", QStringLiteral(R"({"result":{}} x)"), std::nullopt},
                      ReadTranscriptCase{"PlainText", QStringLiteral(" 识别结果 "), QStringLiteral("识别结果")},
                      ReadTranscriptCase{"PlainTextWithBracesInside", QStringLiteral("a {b"), QStringLiteral("a {b")},
                      ReadTranscriptCase{"Empty", QString(), QString()}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

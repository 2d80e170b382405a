/*
 * Checks the history file format by passing records through HistoryIndex::encode and
 * HistoryIndex::decode and comparing bytes or fields. Two starting points feed the tests: a
 * filled-in record in memory for the writing side, and a minimal JSON object that cases alter
 * before it goes into a two-record file for the reading side. A bad value has one of two outcomes:
 * it makes the whole file unreadable, or it is dropped while its record stays. Which one applies
 * depends on the member, so a change to the decoder has to keep the two groups of cases apart. No
 * test touches the disk or depends on another test's result.
 */
#include "history/HistoryIndex.h"

#include "history/InputHistoryEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

using State = InputHistoryEntry::State;

// The zone comes from the text itself: a trailing Z gives a UTC time. Text that doesn't parse
// gives an invalid QDateTime rather than a failure here, so callers must pass well-formed
// literals.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Fills the optional texts, but leaves latency and endedBy unset. Tests rely on both halves: the
// exact-bytes test expects no member for those two, and tests about them set their own values on
// top.
InputHistoryEntry fullEntry()
{
    InputHistoryEntry entry;
    // Given in lower case on purpose of contrast with the file form: a QUuid holds the value and
    // not the spelling, and the expected output has the same id in upper case.
    entry.id = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    entry.createdAt = utc("2026-03-05T08:15:30Z");
    entry.duration = 2.5;
    entry.text = QStringLiteral("测试历史");
    // Differs from the final text by one character, so a mix-up of the two members would show in a
    // comparison.
    entry.rawText = QStringLiteral("测试历史呃");
    entry.polishedText = QStringLiteral("测试历史");
    entry.state = State::Failed;
    entry.errorMessage = QStringLiteral("识别失败");
    entry.audioFileName = QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8.wav");
    entry.serviceLogID = QStringLiteral("20260305081530ABCDEF0123456789ABCD");
    entry.recognitionResource = QStringLiteral("volc.bigasr.sauc.duration");
    return entry;
}

// One valid record as it would appear in a file, to be spoiled by the cases below.
QJsonObject validObject()
{
    // Holds just the five members a record can't do without; the Missing cases remove them one at
    // a time. Since no optional member is present, a test that finds one absent after decoding
    // knows that its own altered value was dropped.
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")},
                       {QStringLiteral("createdAt"), QStringLiteral("2026-03-05T08:15:30Z")},
                       {QStringLiteral("duration"), 1.25},
                       {QStringLiteral("text"), QStringLiteral("你好")},
                       {QStringLiteral("state"), QStringLiteral("completed")}};
}

// Puts the record under test second, behind a good one with another id. Decoding must therefore
// get past a valid record before it meets the altered one, and tests read their result from index
// 1.
QByteArray fileOf(const QJsonObject& second)
{
    QJsonObject first = validObject();
    first.insert(QStringLiteral("id"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    return QJsonDocument(QJsonArray{first, second}).toJson();
}

TEST(HistoryIndexTest, WritesTheFullRecordPrettyPrintedWithMembersSortedByKey)
{
    // Compared byte for byte, so indentation, the space after a colon, key order and the final
    // line break are all part of the format. Non-Latin text stands as plain UTF-8, not as escapes,
    // and the time has no fraction.
    const QByteArray expected = "[\n"
                                "    {\n"
                                "        \"audioFileName\": \"6BA7B810-9DAD-11D1-80B4-00C04FD430C8.wav\",\n"
                                "        \"createdAt\": \"2026-03-05T08:15:30Z\",\n"
                                "        \"duration\": 2.5,\n"
                                "        \"errorMessage\": \"识别失败\",\n"
                                "        \"id\": \"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\n"
                                "        \"polishedText\": \"测试历史\",\n"
                                "        \"rawText\": \"测试历史呃\",\n"
                                "        \"recognitionResource\": \"volc.bigasr.sauc.duration\",\n"
                                "        \"serviceLogID\": \"20260305081530ABCDEF0123456789ABCD\",\n"
                                "        \"state\": \"failed\",\n"
                                "        \"text\": \"测试历史\"\n"
                                "    }\n"
                                "]\n";
    EXPECT_EQ(HistoryIndex::encode({fullEntry()}), expected);
}

TEST(HistoryIndexTest, FreshRecordLeavesAbsentOptionalsOutInsteadOfWritingNull)
{
    InputHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.createdAt = utc("2026-03-05T08:15:30Z");
    entry.duration = 0.1;

    const QJsonObject object = entry.toJson();
    // QJsonObject::keys returns the keys sorted, so the list must be in that order. This line is
    // what proves that "text" is present: the check below would also pass for a missing member,
    // because toString gives an empty string then.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("createdAt"), QStringLiteral("duration"), QStringLiteral("id"),
                                          QStringLiteral("state"), QStringLiteral("text")}));
    EXPECT_EQ(object.value(QStringLiteral("text")).toString(), QString());
    EXPECT_EQ(object.value(QStringLiteral("state")).toString(), QStringLiteral("recognizing"));
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), InputHistoryEntry::idText(entry.id));
    // QUuid's own text form is lower case, so the upper case has to be made by idText.
    EXPECT_EQ(InputHistoryEntry::idText(entry.id), InputHistoryEntry::idText(entry.id).toUpper());
}

TEST(HistoryIndexTest, RoundTripKeepsEveryFieldAndTruncatesMillisecondsAndConvertsToUtc)
{
    InputHistoryEntry entry = fullEntry();
    // 16:15:30.987 at +08:00 is 08:15:30.987 in UTC. The fraction is cut and not rounded, which
    // would give 08:15:31.
    entry.createdAt = QDateTime::fromString(QStringLiteral("2026-03-05T16:15:30.987+08:00"), Qt::ISODateWithMs);
    entry.duration = 0.123456789;
    entry.latency.pressToFirstAudioMs = 42;
    // Zero is a real measurement and must come back as zero, distinct from a figure that was not
    // taken.
    entry.latency.releaseToFinalMs = 0;
    entry.latency.pasteMs = 61; // polish left out: a step that did not happen stays absent

    const auto decoded = HistoryIndex::decode(HistoryIndex::encode({entry}));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 1);
    InputHistoryEntry expected = entry;
    expected.createdAt = utc("2026-03-05T08:15:30Z");
    EXPECT_EQ(decoded->first(), expected);
    // Encoding the decoded record gives the same bytes as encoding the already truncated UTC one,
    // so a load and save causes no further drift.
    EXPECT_EQ(HistoryIndex::encode(*decoded), HistoryIndex::encode({expected}));
}

TEST(HistoryIndexTest, EveryTextSurvivesTheFileUnchanged)
{
    // The texts cover characters JSON must escape, characters outside the basic plane, and
    // unpaired surrogates, which a QString can hold but valid UTF-8 can't. The last one is empty:
    // as rawText and errorMessage it must return as present and empty, because an absent optional
    // compares unequal.
    const QString texts[] = {
        QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("line\nfeed\r\ttab\b\f"),
        QString::fromUtf16(u"nul\u0000 unit\u001f del\u007f"),
        QStringLiteral("é 测试 \u2028 \U0001F44D\U0001F3FD 𝒜"),
        QString(QChar(0xd800)) + QStringLiteral("lone surrogates") + QChar(0xdc00),
        QString(),
    };
    for (const QString& text : texts) {
        InputHistoryEntry entry = fullEntry();
        entry.text = text;
        entry.rawText = text;
        entry.errorMessage = text;
        // Two equal records bring the separator between records into play and show that a repeated
        // id is accepted. Encoding the result again then checks both of them, not just the first.
        const QByteArray encoded = HistoryIndex::encode({entry, entry});
        const auto decoded = HistoryIndex::decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded.constData();
        EXPECT_EQ(decoded->first(), entry) << encoded.constData();
        EXPECT_EQ(HistoryIndex::encode(*decoded), encoded);
    }
}

TEST(HistoryIndexTest, NonFiniteDurationIsWrittenAsZeroSoTheFileStaysReadable)
{
    InputHistoryEntry entry = fullEntry();
    // JSON has no form for NaN. Qt would turn it into null, and a duration that isn't a number
    // makes the whole file unreadable, so one such record would cost the good one after it too.
    entry.duration = std::numeric_limits<double>::quiet_NaN();
    const auto decoded = HistoryIndex::decode(HistoryIndex::encode({entry, fullEntry()}));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->first().duration, 0.0);
}

// One way to damage a valid record. The name becomes part of the test's name, so it must be unique
// and made of letters and digits only; apply is a plain function pointer, so its lambdas can't
// capture anything.
struct Spoiler {
    const char* name;
    void (*apply)(QJsonObject&);
};

class UnreadableIndexTest : public ::testing::TestWithParam<Spoiler> {};

TEST_P(UnreadableIndexTest, OneBadRecordMakesTheWholeFileUnreadable)
{
    QJsonObject second = validObject();
    GetParam().apply(second);
    QString error;
    // The first record in the file is good, yet nothing is returned: the decoder gives no partial
    // list. It must also say why through the error argument.
    EXPECT_FALSE(HistoryIndex::decode(fileOf(second), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

// Replaces the member if it exists and adds it otherwise, so the same helper serves for spoiling
// required members and for adding optional ones.
void set(QJsonObject& o, const char* key, const QJsonValue& value)
{
    o.insert(QString::fromLatin1(key), value);
}

// A required member that is absent, of the wrong type or malformed is fatal. So is a wrongly typed
// rawText or audioFileName, although leaving them out is fine. Dates need whole seconds, a zone
// and a real calendar day: 30 February fails, and so does a fraction, even though Qt's parser
// could read one. Ids are accepted without braces only. The last lambda turns the case name into
// the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableIndexTest,
    ::testing::Values(
        Spoiler{"StateCapitalised", [](QJsonObject& o) { set(o, "state", QStringLiteral("Completed")); }},
        Spoiler{"StateUnknown", [](QJsonObject& o) { set(o, "state", QStringLiteral("cancelled")); }},
        Spoiler{"StateNull", [](QJsonObject& o) { set(o, "state", QJsonValue::Null); }},
        Spoiler{"MissingId", [](QJsonObject& o) { o.remove(QStringLiteral("id")); }},
        Spoiler{"MissingCreatedAt", [](QJsonObject& o) { o.remove(QStringLiteral("createdAt")); }},
        Spoiler{"MissingDuration", [](QJsonObject& o) { o.remove(QStringLiteral("duration")); }},
        Spoiler{"MissingText", [](QJsonObject& o) { o.remove(QStringLiteral("text")); }},
        Spoiler{"MissingState", [](QJsonObject& o) { o.remove(QStringLiteral("state")); }},
        Spoiler{"DateWithFraction",
                [](QJsonObject& o) { set(o, "createdAt", QStringLiteral("2026-03-05T08:15:30.5Z")); }},
        Spoiler{"DateWithoutZone", [](QJsonObject& o) { set(o, "createdAt", QStringLiteral("2026-03-05T08:15:30")); }},
        Spoiler{"DateOnly", [](QJsonObject& o) { set(o, "createdAt", QStringLiteral("2026-03-05")); }},
        Spoiler{"DateImpossible", [](QJsonObject& o) { set(o, "createdAt", QStringLiteral("2026-02-30T08:15:30Z")); }},
        Spoiler{"DateAsNumber", [](QJsonObject& o) { set(o, "createdAt", 794391330); }},
        Spoiler{"IdNotUuid", [](QJsonObject& o) { set(o, "id", QStringLiteral("not-a-uuid")); }},
        Spoiler{"IdInBraces",
                [](QJsonObject& o) { set(o, "id", QStringLiteral("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}")); }},
        Spoiler{"DurationAsString", [](QJsonObject& o) { set(o, "duration", QStringLiteral("1.0")); }},
        Spoiler{"TextAsNumber", [](QJsonObject& o) { set(o, "text", 3); }},
        Spoiler{"RawTextAsNumber", [](QJsonObject& o) { set(o, "rawText", 3); }},
        Spoiler{"AudioFileNameAsObject", [](QJsonObject& o) { set(o, "audioFileName", QJsonObject{}); }}),
    [](const ::testing::TestParamInfo<Spoiler>& param) { return std::string(param.param.name); });

TEST(HistoryIndexTest, FilesThatAreNotAnArrayOfObjectsAreUnreadable)
{
    // Covers empty input, a wrong outermost type, a wrong element type and an array cut off before
    // its end. The string "[]" has array text inside quotes, so it is a string and not an empty
    // history. No error argument is passed here: it is optional.
    for (const QByteArray& data : {QByteArray(), QByteArray("{}"), QByteArray("[1]"), QByteArray("[{}"),
                                   QByteArray("null"), QByteArray("\"[]\""), QByteArray("[[]]")}) {
        EXPECT_FALSE(HistoryIndex::decode(data).has_value()) << data.constData();
    }
}

TEST(HistoryIndexTest, TolerantWhereTheFormatAllowsIt)
{
    struct Case {
        const char* name;
        void (*apply)(QJsonObject&);
    };
    // The changes are chosen so that one set of checks fits all: the lower-case id is the same
    // QUuid, and 16:15:30+08:00 is the same instant as 08:15:30Z. The spoiled latency figures are
    // a negative number, a fraction, a string and a number far too large for a millisecond count;
    // all four are dropped, which leaves latency empty.
    const Case cases[] = {
        {"extra member", [](QJsonObject& o) { set(o, "mood", QStringLiteral("happy")); }},
        {"lower-case id", [](QJsonObject& o) { set(o, "id", QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")); }},
        {"null optional", [](QJsonObject& o) { set(o, "rawText", QJsonValue::Null); }},
        {"zone offset", [](QJsonObject& o) { set(o, "createdAt", QStringLiteral("2026-03-05T16:15:30+08:00")); }},
        {"integer duration", [](QJsonObject& o) { set(o, "duration", 1); }},
        // Timings are extra information: a spoiled one is dropped, the dictation is kept.
        {"latency not an object", [](QJsonObject& o) { set(o, "latency", QStringLiteral("fast")); }},
        {"log id not a string", [](QJsonObject& o) { set(o, "serviceLogID", 42); }},
        {"latency figures spoiled",
         [](QJsonObject& o) {
             set(o, "latency",
                 QJsonObject{{QStringLiteral("pressToFirstAudioMs"), -1},
                             {QStringLiteral("releaseToFinalMs"), 1.5},
                             {QStringLiteral("polishMs"), QStringLiteral("12")},
                             {QStringLiteral("pasteMs"), 1e300}});
         }},
    };
    for (const Case& c : cases) {
        QJsonObject object = validObject();
        c.apply(object);
        QString error;
        const auto decoded = HistoryIndex::decode(fileOf(object), &error);
        ASSERT_TRUE(decoded.has_value()) << c.name << ": " << error.toStdString();
        ASSERT_EQ(decoded->size(), 2) << c.name;
        // Index 1 is the altered record; index 0 is the untouched one from fileOf.
        const InputHistoryEntry& entry = decoded->at(1);
        EXPECT_EQ(entry.id, QUuid::fromString(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"))) << c.name;
        EXPECT_EQ(entry.createdAt, utc("2026-03-05T08:15:30Z")) << c.name;
        EXPECT_FALSE(entry.rawText.has_value()) << c.name;
        EXPECT_TRUE(entry.latency.isEmpty()) << c.name;
        EXPECT_FALSE(entry.serviceLogID.has_value()) << c.name;
    }
}

// The log id is shown under 详情 and copied: one read back from an edited file is cleaned as one
// from the service is, never a line break, a direction override or an unbounded string.
TEST(HistoryIndexTest, ALogIDFromTheFileIsCleanedAndBounded)
{
    QJsonObject object = validObject();
    set(object, "serviceLogID", QStringLiteral("2026\n0305\u202eAB cd") + QString(300, QLatin1Char('x')));
    QString error;
    const auto decoded = HistoryIndex::decode(fileOf(object), &error);
    ASSERT_TRUE(decoded.has_value()) << error.toStdString();
    // Cleaning comes before cutting. Without the line break, the override and the space, 12
    // characters remain, so 52 of the x's fit into 64. Cutting first would keep 15 characters plus
    // 49 x's and end at 61 after cleaning.
    const QString expected = (QStringLiteral("20260305ABcd") + QString(300, QLatin1Char('x'))).left(64);
    EXPECT_EQ(decoded->at(1).serviceLogID, expected);
}

// The resource is shown under 详情: a record from before it was kept reads without one, and one read
// back from an edited or damaged file is taken only when it can be a resource id; the record itself
// is never lost over it.
TEST(HistoryIndexTest, TheResourceThatServedIsReadBackOnlyWhenWellFormed)
{
    struct Case {
        const char* name;
        QJsonValue value; // Undefined: the member is absent
        std::optional<QString> expected;
    };
    // Unlike the log id, a bad resource is not repaired: it is dropped whole. 128 characters pass
    // and 129 do not, and a single line break or space is enough to lose the value. Dots, digits,
    // underscores and hyphens are allowed.
    const Case cases[] = {
        {"record from before", QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"model 1.0", QStringLiteral("volc.bigasr.sauc.duration"), QStringLiteral("volc.bigasr.sauc.duration")},
        {"a fixed id of the user's", QStringLiteral("volc.custom_2-x"), QStringLiteral("volc.custom_2-x")},
        {"longest", QString(128, u'a'), QString(128, u'a')},
        {"too long", QString(129, u'a'), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"line break", QStringLiteral("volc.bigasr\n.sauc.duration"), std::nullopt},
        {"direction override", QStringLiteral("volc.seedasr.sauc.duration\u202e"), std::nullopt},
        {"space", QStringLiteral("volc seedasr"), std::nullopt},
        {"not latin", QStringLiteral("模型"), std::nullopt},
        {"number", QJsonValue(2), std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
        {"object", QJsonObject{{QStringLiteral("id"), QStringLiteral("volc.bigasr.sauc.duration")}}, std::nullopt},
    };
    for (const Case& c : cases) {
        QJsonObject object = validObject();
        if (!c.value.isUndefined()) {
            object.insert(QStringLiteral("recognitionResource"), c.value);
        }
        QString error;
        const auto decoded = HistoryIndex::decode(fileOf(object), &error);
        ASSERT_TRUE(decoded.has_value()) << c.name << ": " << error.toStdString();
        ASSERT_EQ(decoded->size(), 2) << c.name;
        // Compares optionals, so an expected nullopt means absent and would not match an empty
        // string.
        EXPECT_EQ(decoded->at(1).recognitionResource, c.expected) << c.name;
        EXPECT_EQ(decoded->at(1).text, QStringLiteral("你好")) << c.name;
        // Written again, a dropped value leaves no member behind.
        EXPECT_EQ(HistoryIndex::encode(*decoded).contains("recognitionResource"), c.expected.has_value()) << c.name;
    }
}

TEST(HistoryIndexTest, WhatEndedARecordingByItselfIsKeptBesideTheOtherMembers)
{
    InputHistoryEntry entry = fullEntry();
    entry.endedBy = RecordingEndCause::Limit;
    const QByteArray file = HistoryIndex::encode({entry});
    // In key order, between "duration" and "errorMessage".
    EXPECT_TRUE(file.contains("\"duration\": 2.5,\n        \"endedBy\": \"limit\",\n        \"errorMessage\""))
        << file.toStdString();
    // The comparison needs a decoded list with exactly this one record, so a failed decode fails
    // here as well.
    EXPECT_EQ(HistoryIndex::decode(file), QList<InputHistoryEntry>{entry});
    entry.endedBy = RecordingEndCause::Silence;
    EXPECT_EQ(HistoryIndex::decode(HistoryIndex::encode({entry})), QList<InputHistoryEntry>{entry});

    // A file from before has no such member; one from a later version may name an end this one
    // does not know, or hold anything at all there: the record reads, the end as absent.
    for (const QJsonValue& value :
         {QJsonValue(QStringLiteral("sleep")), QJsonValue(3), QJsonValue(), QJsonValue(QJsonValue::Undefined)}) {
        // The four values are an unknown name, a wrong type, null and no member at all. None of
        // them may cost the record, in contrast to an unknown "state", which makes the file
        // unreadable.
        QJsonObject object = validObject();
        if (!value.isUndefined()) {
            object.insert(QStringLiteral("endedBy"), value);
        }
        const auto decoded = HistoryIndex::decode(fileOf(object));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_FALSE(decoded->at(1).endedBy.has_value());
    }
}

TEST(HistoryIndexTest, LatencyIsWrittenAsOneObjectOfWholeMilliseconds)
{
    InputHistoryEntry entry = fullEntry();
    entry.latency.pressToFirstAudioMs = 12;
    entry.latency.polishMs = 840;
    const QJsonObject latency = entry.toJson().value(QStringLiteral("latency")).toObject();
    // Only the two figures that were set appear; the others are left out, not written as null or
    // 0. Member order plays no part in comparing QJsonObjects.
    EXPECT_EQ(latency, (QJsonObject{{QStringLiteral("pressToFirstAudioMs"), 12}, {QStringLiteral("polishMs"), 840}}));
}

TEST(HistoryIndexTest, EmptyArrayIsAnEmptyHistory)
{
    const auto decoded = HistoryIndex::decode("[]");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->isEmpty());
    // An empty list must decode to a present but empty history. An absent result would mean an
    // unreadable file, which callers have to be able to tell apart.
    EXPECT_EQ(HistoryIndex::decode(HistoryIndex::encode({})), decoded);
}

TEST(HistoryIndexTest, StateRawValuesAreExact)
{
    EXPECT_EQ(InputHistoryEntry::stateFromRawValue(u"recognizing"), State::Recognizing);
    EXPECT_EQ(InputHistoryEntry::stateFromRawValue(u"completed"), State::Completed);
    EXPECT_EQ(InputHistoryEntry::stateFromRawValue(u"failed"), State::Failed);
    // Matching is exact: no case folding, no trimming and no spelling variants.
    for (const char16_t* other : {u"", u"Failed", u"failed ", u"recognising"}) {
        EXPECT_FALSE(InputHistoryEntry::stateFromRawValue(other).has_value());
    }
}

TEST(HistoryIndexTest, EqualityCoversEveryField)
{
    const InputHistoryEntry base = fullEntry();
    // Each change touches one field and must give a value the base doesn't have: the base is
    // Failed, so state becomes Completed, and latency and endedBy start unset, so setting them is
    // the difference. The list is kept by hand, so a new field is covered only once it has a line
    // here.
    const std::function<void(InputHistoryEntry&)> changes[] = {
        [](InputHistoryEntry& e) { e.id = QUuid::createUuid(); },
        [](InputHistoryEntry& e) { e.createdAt = e.createdAt.addSecs(1); },
        [](InputHistoryEntry& e) { e.duration = 2.6; },
        [](InputHistoryEntry& e) { e.text += u'x'; },
        [](InputHistoryEntry& e) { e.rawText.reset(); },
        [](InputHistoryEntry& e) { e.polishedText.reset(); },
        [](InputHistoryEntry& e) { e.state = State::Completed; },
        [](InputHistoryEntry& e) { e.errorMessage.reset(); },
        [](InputHistoryEntry& e) { e.audioFileName.reset(); },
        [](InputHistoryEntry& e) { e.serviceLogID.reset(); },
        [](InputHistoryEntry& e) { e.recognitionResource.reset(); },
        [](InputHistoryEntry& e) { e.latency.pasteMs = 1; },
        [](InputHistoryEntry& e) { e.endedBy = RecordingEndCause::Limit; },
    };
    for (const auto& change : changes) {
        // A fresh copy per round keeps earlier changes from adding up, which would hide a field
        // that the comparison leaves out.
        InputHistoryEntry other = base;
        change(other);
        EXPECT_FALSE(other == base);
    }
    // The loop alone would pass if the comparison returned false for everything; two separately
    // built equal records rule that out.
    EXPECT_EQ(fullEntry(), base);
}

} // namespace

// The body of a refused upgrade: when it is complete, and what the service's JSON says.
#include "asr/UpgradeRefusal.h"

#include <gtest/gtest.h>

namespace {

WebSocketWire::UpgradeResponse head(const char* text)
{
    return *WebSocketWire::parseUpgradeResponse(QByteArray(text) + "\r\n\r\n");
}

TEST(UpgradeRefusal, BodyIsCompleteByItsLengthItsLastChunkOrTheLimit)
{
    const auto sized = head("HTTP/1.1 403 Forbidden\r\nContent-Length: 5");
    EXPECT_EQ(UpgradeRefusal::completeBody(sized, "abc"), std::nullopt);
    EXPECT_EQ(UpgradeRefusal::completeBody(sized, "abcdefg"), QByteArray("abcde"));

    const auto chunked = head("HTTP/1.1 503 Service Unavailable\r\nTransfer-Encoding: chunked");
    EXPECT_EQ(UpgradeRefusal::completeBody(chunked, "3\r\nabc\r\n2\r\nde"), std::nullopt);
    EXPECT_EQ(UpgradeRefusal::completeBody(chunked, "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"), QByteArray("abcde"));
    EXPECT_EQ(UpgradeRefusal::bodyAtEnd(chunked, "3\r\nabc\r\n2\r\nd"), QByteArray("abcd"));

    // A length far beyond the limit is read only up to it.
    const auto huge = head("HTTP/1.1 403 Forbidden\r\nContent-Length: 99999999999");
    const QByteArray many(UpgradeRefusal::maxBodySize + 10, 'x');
    EXPECT_EQ(UpgradeRefusal::completeBody(huge, many)->size(), UpgradeRefusal::maxBodySize);
    const auto chunkedHuge = head("HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked");
    EXPECT_EQ(UpgradeRefusal::completeBody(chunkedHuge, "FFFFFFFF\r\n" + many)->size(), UpgradeRefusal::maxBodySize);

    const auto unsized = head("HTTP/1.0 502 Bad Gateway");
    EXPECT_EQ(UpgradeRefusal::completeBody(unsized, "ab"), std::nullopt);
    EXPECT_EQ(UpgradeRefusal::bodyAtEnd(unsized, "ab"), QByteArray("ab"));
}

TEST(UpgradeRefusal, ReadsTheServiceShapesAndTellsNotGrantedApart)
{
    struct Case {
        const char* body;
        int status;
        QString message;
        std::optional<qint64> code;
        std::optional<QString> notGranted;
    };
    const Case cases[] = {
        {R"({"error":"[resource_id=volc.seedasr.sauc.duration] requested resource not granted"})", 403,
         QStringLiteral("[resource_id=volc.seedasr.sauc.duration] requested resource not granted"), std::nullopt,
         QStringLiteral("volc.seedasr.sauc.duration")},
        {R"({"header":{"code":"45000030","message":"denied"}})", 403, QStringLiteral("denied"), 45000030, QString()},
        {R"({"code":45000030,"message":"x"})", 403, QStringLiteral("x"), 45000030, QString()},
        // Only a 403 is a refusal of the resource.
        {R"({"code":45000030,"message":"x"})", 429, QStringLiteral("x"), 45000030, std::nullopt},
        {R"({"message":"account suspended"})", 403, QStringLiteral("account suspended"), std::nullopt, std::nullopt},
        // A resource id is only taken in its own characters.
        {R"({"error":"[resource_id=a\nb] not granted"})", 403, QStringLiteral("[resource_id=a\nb] not granted"),
         std::nullopt, QStringLiteral("a")},
        {"not json", 403, QString(), std::nullopt, std::nullopt},
        {R"(["error"])", 403, QString(), std::nullopt, std::nullopt},
        {R"({"error":42,"code":1e300})", 403, QString(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const UpgradeRefusal::ServiceAnswer answer = UpgradeRefusal::read(c.body);
        EXPECT_EQ(answer.message, c.message) << c.body;
        EXPECT_EQ(answer.code, c.code) << c.body;
        EXPECT_EQ(UpgradeRefusal::notGrantedResource(c.status, answer), c.notGranted) << c.body;
    }
}

} // namespace

#include "asr/GzipCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

QByteArray compressed(const QByteArray& input)
{
    const GzipResult result = GzipCodec::zlibTransform(input, false);
    EXPECT_TRUE(result.ok());
    return result.bytes;
}

QByteArray sampleText(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += "第" + QByteArray::number(i) + "行：声笺输入法 — hello, streaming recognition.\n";
    }
    return text;
}

QByteArray zlibWrapped(const QByteArray& input)
{
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(input.constData()),
              static_cast<uLong>(input.size()), Z_DEFAULT_COMPRESSION);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

struct RoundTripCase {
    const char* name;
    QByteArray input;
};

// Test names in ctest show the case name, not its bytes.
void PrintTo(const RoundTripCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class GzipRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(GzipRoundTrip, DecompressingTheCompressedBytesGivesTheInputBack)
{
    const QByteArray packed = compressed(GetParam().input);
    ASSERT_GE(packed.size(), 18);
    EXPECT_EQ(quint8(packed[0]), 0x1f); // a gzip member, not a zlib stream
    EXPECT_EQ(quint8(packed[1]), 0x8b);
    const GzipResult unpacked = GzipCodec::zlibTransform(packed, true);
    ASSERT_TRUE(unpacked.ok());
    EXPECT_EQ(unpacked.bytes, GetParam().input);
}

QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256 * 8; ++i) {
        bytes.append(static_cast<char>((i * 7919) & 0xFF));
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Inputs, GzipRoundTrip,
                         ::testing::Values(RoundTripCase{"Empty", QByteArray()},
                                           RoundTripCase{"ChineseText", QStringLiteral("声笺输入法 — hello").toUtf8()},
                                           RoundTripCase{"EveryByteValue", allByteValues()},
                                           // Inflates to several 16 KiB output steps, which must be joined in order.
                                           RoundTripCase{"LargerThanOneOutputStep", sampleText(4000)},
                                           RoundTripCase{"IncompressibleAudioSizedChunk",
                                                         allByteValues().repeated(4).left(6400)}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(GzipCodec, EmptyInputCompressesToATwentyByteMember)
{
    EXPECT_EQ(compressed(QByteArray()).size(), 20);
}

struct FailureCase {
    const char* name;
    QByteArray input;
    int code;
    QString description;
};

// Test names in ctest show the case name, not its bytes.
void PrintTo(const FailureCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class GzipDecompressFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GzipDecompressFailure, FailsWithTheZlibStatusAndNoOutput)
{
    const GzipResult result = GzipCodec::zlibTransform(GetParam().input, true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind(), CompressionError::Kind::stream);
    EXPECT_EQ(result.error->code(), GetParam().code);
    EXPECT_EQ(result.error->description(), GetParam().description);
    EXPECT_TRUE(result.bytes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, GzipDecompressFailure,
    ::testing::Values(FailureCase{"Empty", QByteArray(), -5, QStringLiteral("gzip 编解码失败（-5）。")},
                      FailureCase{"PlainJson", QByteArray(R"({"result":{"text":"hi"}})"), -3,
                                  QStringLiteral("gzip 编解码失败（-3）。")},
                      FailureCase{"ZlibWrapped", zlibWrapped("hello hello hello"), -3,
                                  QStringLiteral("gzip 编解码失败（-3）。")},
                      FailureCase{"CorruptedBody", compressed(sampleText(20)).replace(12, 8, "XXXXXXXX"), -3,
                                  QStringLiteral("gzip 编解码失败（-3）。")}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(GzipCodec, OnlyTheFirstMemberIsDecodedAndTrailingBytesAreIgnored)
{
    const QByteArray first = compressed("first member");
    for (const QByteArray& trailer : {compressed("second member"), QByteArray("\x00garbage\xff", 9)}) {
        const GzipResult result = GzipCodec::zlibTransform(first + trailer, true);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.bytes, QByteArray("first member"));
    }
}

// A member that ends early or fails its checks is never a fragment of its text.
struct BrokenMemberCase {
    const char* name;
    QByteArray input;
    CompressionError::Kind kind;
};

void PrintTo(const BrokenMemberCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class GzipBrokenMember : public ::testing::TestWithParam<BrokenMemberCase> {};

TEST_P(GzipBrokenMember, FailsWithoutOutput)
{
    const GzipResult result = GzipCodec::zlibTransform(GetParam().input, true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind(), GetParam().kind);
    EXPECT_TRUE(result.bytes.isEmpty());
}

QByteArray withByteFlipped(QByteArray bytes, qsizetype fromEnd)
{
    bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ 0x5A);
    return bytes;
}

const QByteArray shortText = sampleText(60);  // inflates to less than one output step
const QByteArray longText = sampleText(4000); // several output steps

INSTANTIATE_TEST_SUITE_P(
    Inputs, GzipBrokenMember,
    ::testing::Values(
        BrokenMemberCase{"WithoutTrailer", compressed(shortText).chopped(8), CompressionError::Kind::truncated},
        BrokenMemberCase{"CutInHalf", compressed(shortText).left(compressed(shortText).size() / 2),
                         CompressionError::Kind::truncated},
        BrokenMemberCase{"LongCutInHalf", compressed(longText).left(compressed(longText).size() / 2),
                         CompressionError::Kind::truncated},
        BrokenMemberCase{"HeaderOnly", compressed(shortText).left(10), CompressionError::Kind::truncated},
        BrokenMemberCase{"CrcWrong", withByteFlipped(compressed(shortText), 8), CompressionError::Kind::stream},
        BrokenMemberCase{"LengthWrong", withByteFlipped(compressed(shortText), 1), CompressionError::Kind::stream}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(GzipCodec, InflatingStopsAtTheOutputCap)
{
    const QByteArray exactly(GzipCodec::maxInflatedSize, 'a');
    const GzipResult atCap = GzipCodec::zlibTransform(compressed(exactly), true);
    ASSERT_TRUE(atCap.ok());
    EXPECT_EQ(atCap.bytes.size(), GzipCodec::maxInflatedSize);

    for (const qsizetype size : {GzipCodec::maxInflatedSize + 1, qsizetype(64) * 1024 * 1024}) {
        const GzipResult over = GzipCodec::zlibTransform(compressed(QByteArray(size, 'a')), true);
        ASSERT_FALSE(over.ok()) << size;
        EXPECT_EQ(over.error->kind(), CompressionError::Kind::outputTooLarge);
        EXPECT_TRUE(over.bytes.isEmpty());
    }
    const GzipResult smallerCap = GzipCodec::zlibTransform(compressed(shortText), true, shortText.size() - 1);
    EXPECT_FALSE(smallerCap.ok());
}

TEST(GzipCodec, ErrorDescriptionsUseFullWidthBrackets)
{
    EXPECT_EQ(CompressionError(CompressionError::Kind::initialization, -6).description(),
              QStringLiteral("gzip 初始化失败（-6）。"));
    EXPECT_EQ(CompressionError(CompressionError::Kind::stream, 2).description(),
              QStringLiteral("gzip 编解码失败（2）。"));
    EXPECT_EQ(CompressionError(CompressionError::Kind::truncated, 0).description(),
              QStringLiteral("gzip 数据不完整。"));
    EXPECT_EQ(CompressionError(CompressionError::Kind::outputTooLarge, 0).description(),
              QStringLiteral("gzip 解压后的数据过大，已停止解压。"));
}

} // namespace

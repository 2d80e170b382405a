#include "control/ControlProtocol.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlProtocolTest, OnlyTheExactFlagsAreCommands)
{
    const std::pair<const char*, std::optional<ControlCommand>> rows[] = {
        {"--toggle", ControlCommand::Toggle},
        {"--press", ControlCommand::Press},
        {"--release", ControlCommand::Release},
        {"--cancel", ControlCommand::Cancel},
        {"--status", ControlCommand::Status},
        {"--paste-last", ControlCommand::PasteLast},
        // What a plain second start does is not a flag.
        {"--activate", std::nullopt},
        {"toggle", std::nullopt},
        {"-toggle", std::nullopt},
        {"--Toggle", std::nullopt},
        {"--toggle=1", std::nullopt},
        {"--self-test", std::nullopt},
        {"--", std::nullopt},
    };
    for (const auto& [flag, expected] : rows) {
        EXPECT_EQ(ControlProtocol::fromFlag(QString::fromLatin1(flag)), expected) << flag;
    }
}

TEST(ControlProtocolTest, EveryCommandSurvivesTheWire)
{
    for (const ControlCommand command :
         {ControlCommand::Activate, ControlCommand::Toggle, ControlCommand::Press, ControlCommand::Release,
          ControlCommand::Cancel, ControlCommand::Status, ControlCommand::PasteLast}) {
        const QByteArray line = ControlProtocol::requestLine(command);
        EXPECT_TRUE(line.endsWith('\n'));
        EXPECT_LE(line.size(), ControlProtocol::maxRequestBytes);
        EXPECT_EQ(ControlProtocol::fromWord(line.chopped(1)), command) << line.constData();
    }
}

TEST(ControlProtocolTest, AnswersStayOneBoundedPrintableLine)
{
    const QByteArray hostile = QByteArray("bad\nline\x1b[2J\x7f") + QByteArray(1000, 'x');
    for (const QByteArray& answer : {ControlProtocol::okAnswer(hostile), ControlProtocol::errorAnswer(hostile)}) {
        EXPECT_LE(answer.size(), ControlProtocol::maxAnswerBytes);
        EXPECT_EQ(answer.count('\n'), 1);
        EXPECT_TRUE(answer.endsWith('\n'));
        for (const char c : answer.chopped(1)) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
        }
        ASSERT_TRUE(ControlProtocol::parseAnswer(answer).has_value());
    }
}

TEST(ControlProtocolTest, ParsesOurAnswersAndNothingElse)
{
    struct Row {
        QByteArray line;
        std::optional<ControlProtocol::Answer> expected;
    };
    const Row rows[] = {
        {"ok\n", ControlProtocol::Answer{true, {}}},
        {"ok idle\n", ControlProtocol::Answer{true, "idle"}},
        {"ok recording", ControlProtocol::Answer{true, "recording"}},
        {"error forbidden\n", ControlProtocol::Answer{false, "forbidden"}},
        {"", std::nullopt},
        {"okay\n", std::nullopt},
        {"OK\n", std::nullopt},
        {"error\n", std::nullopt},
        {"ok\nok\n", std::nullopt},
        {QByteArray("ok ") + QByteArray(400, 'x'), std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<ControlProtocol::Answer> parsed = ControlProtocol::parseAnswer(row.line);
        ASSERT_EQ(parsed.has_value(), row.expected.has_value()) << row.line.constData();
        if (parsed) {
            EXPECT_EQ(parsed->ok, row.expected->ok);
            EXPECT_EQ(parsed->detail, row.expected->detail);
        }
    }
}

} // namespace

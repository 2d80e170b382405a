// Server messages of either dialect in any order, at any time, against the session's protocol
// steps, with and without the automatic dialect choice: nothing crashes, StartSession and the end
// of the audio go out at most once per connection, the dialect switches at most once per session,
// every phase but streaming has a deadline, and once finish() has been called nothing moves the
// deadline past finish time + recognition.
#include "asr/EventWireDialect.h"
#include "asr/RecognitionSessionState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

constexpr ASRTimeouts timeouts{300ms, 300ms, 500ms, 200ms, 100ms};
const QString ours = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool empty() const { return m_position >= m_size; }
    uint8_t next() { return m_position < m_size ? m_data[m_position++] : 0; }
    QString text(size_t length)
    {
        length = std::min(length, m_size - std::min(m_position, m_size));
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(m_data + m_position), static_cast<qsizetype>(length));
        m_position += length;
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

EventResponse event(Input& input)
{
    static constexpr std::array<quint32, 12> numbers{50, 51, 150, 152, 450, 451, 459, 1, 100, 102, 200, 777};
    EventResponse response;
    response.event = numbers[input.next() % numbers.size()];
    switch (input.next() % 4) {
    case 0:
        response.sessionID = ours;
        break;
    case 1:
        response.sessionID = QStringLiteral("11111111-2222-4333-8444-555555555555");
        break;
    case 2:
        response.sessionID = QString();
        break;
    default:
        break;
    }
    switch (input.next() % 6) {
    case 0:
        response.payload = QStringLiteral(R"({"result":{"text":"你好"}})");
        break;
    case 1:
        response.payload = QStringLiteral("{}");
        break;
    case 2:
        response.payload = QStringLiteral(R"({"result":{"te)");
        break;
    case 3:
        response.payload = input.text(input.next());
        break;
    case 4:
        response.payload = QStringLiteral("  plain words ");
        break;
    default:
        break;
    }
    return response;
}

// A message as the sequence dialect (or either dialect, for errors) reports it.
ServerMessage otherMessage(Input& input)
{
    ServerMessage message;
    message.label = QStringLiteral("message");
    switch (input.next() % 6) {
    case 0:
        message.kind = ServerMessage::Kind::partial;
        message.inDialect = true;
        message.payload = QStringLiteral(R"({"result":{"text":"你"}})");
        break;
    case 1:
        message.kind = ServerMessage::Kind::final;
        message.inDialect = true;
        if (input.next() % 2) {
            message.payload = input.text(input.next());
        }
        break;
    case 2:
        message.kind = ServerMessage::Kind::acknowledged;
        message.inDialect = true;
        break;
    case 3:
        message.kind = ServerMessage::Kind::error;
        message.failure = ASRError::serviceError(45000001, QStringLiteral("x"));
        break;
    case 4:
        message.kind = ServerMessage::Kind::foreign;
        break;
    default:
        message.note = QStringLiteral("note");
        message.inDialect = input.next() % 2;
        break;
    }
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    RecognitionSessionState state(timeouts);
    qint64 now = 0;
    std::optional<qint64> finishedAt;
    int startSessions = 0;
    int finishSessions = 0;
    int switches = 0;
    const auto begin = [&] {
        state.start(ours, now, input.next() % 2, input.next() % 2);
        finishedAt.reset();
        startSessions = 0;
        finishSessions = 0;
        switches = 0;
    };
    begin();

    while (!input.empty()) {
        now += input.next() * 4;
        SessionStep step;
        switch (input.next() % 10) {
        case 0:
            step = state.connected(now);
            break;
        case 1:
            if (state.isActive() && !finishedAt) {
                finishedAt = now;
            }
            step = state.finish(now);
            break;
        case 2: {
            // The timer fires at the deadline, a little early, or late.
            const std::optional<qint64> deadline = state.deadline();
            if (deadline) {
                now = std::max(now, *deadline - 1 + input.next() % 3);
            }
            step = state.deadlineReached(now);
            // A deadline reached fails the session, or, the probe's, moves it to the other dialect.
            check(!deadline || now < *deadline || step.failure.has_value() || step.switchDialect.has_value());
            break;
        }
        case 3:
            if (!state.isActive()) {
                begin();
            }
            break;
        case 4:
            step = state.connectionLost(ASRError::connectionClosed(1000, QString()), now);
            break;
        case 5:
            step = state.message(otherMessage(input), now);
            break;
        default:
            step = state.message(EventWireDialect::interpret(event(input), state.sessionID()), now);
            break;
        }
        startSessions += step.sendStartSession ? 1 : 0;
        finishSessions += step.sendFinish ? 1 : 0;
        check(startSessions <= 1 && finishSessions <= 1);
        if (step.switchDialect) {
            check(++switches == 1 && !step.ended() && !state.canSwitch());
            state.restart(ours, now, input.next() % 2);
            startSessions = 0;
            finishSessions = 0;
        }
        check(!(step.transcript && step.failure));
        check(!step.ended() || !state.isActive());
        if (state.isActive()) {
            const std::optional<qint64> deadline = state.deadline();
            check(deadline.has_value() || state.phase() == RecognitionSessionState::Phase::streaming);
            if (finishedAt) {
                check(deadline.has_value() && *deadline <= *finishedAt + timeouts.recognition.count());
            }
        }
    }
    return 0;
}

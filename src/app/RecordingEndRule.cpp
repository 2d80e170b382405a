/*
 * Turns how long a recording has run and what was heard into a verdict: end it now, show a
 * countdown note, or neither. The limit is tested before the silence, and the note speaks for the
 * nearer of the two ends. Nothing is kept between calls, so equal input gives an equal verdict.
 * The other functions map end causes to stored names and user texts, and bring settings into
 * range.
 */
#include "app/RecordingEndRule.h"

#include <algorithm>
#include <cmath>

namespace RecordingEndCauses {

QString rawValue(RecordingEndCause cause)
{
    switch (cause) {
    case RecordingEndCause::Limit:
        return QStringLiteral("limit");
    case RecordingEndCause::Silence:
        return QStringLiteral("silence");
    }
    return {};
}

std::optional<RecordingEndCause> fromRawValue(const QString& rawValue)
{
    // Compares against the names rawValue() gives, so the two directions agree. A new cause has to
    // join this list as well, or its stored name reads back as nothing.
    for (const RecordingEndCause cause : {RecordingEndCause::Limit, RecordingEndCause::Silence}) {
        if (rawValue == RecordingEndCauses::rawValue(cause)) {
            return cause;
        }
    }
    return std::nullopt;
}

QString historyText(RecordingEndCause cause)
{
    switch (cause) {
    case RecordingEndCause::Limit:
        return QStringLiteral("已达到录音时长上限，自动结束");
    case RecordingEndCause::Silence:
        return QStringLiteral("静音自动结束");
    }
    return {};
}

} // namespace RecordingEndCauses

namespace {

double seconds(RecordingEndRule::Duration duration)
{
    return double(duration.count()) / 1000.0;
}

// Whole seconds left, counted up: the card says "3" for all of the last three seconds but not 0.
int secondsLeft(double left)
{
    // The tiny subtraction keeps a rounding error from adding a second: 3.0000000001 gives 3, not
    // 4. 2.1 gives 3, and 0.2 gives 1.
    return std::max(1, int(std::ceil(left - 1e-9)));
}

} // namespace

RecordingEndRule::Verdict RecordingEndRule::judge(const Timing& timing, double elapsedSeconds, bool latched,
                                                  const Heard& heard)
{
    const double limitLeft = seconds(timing.limit) - elapsedSeconds;
    if (limitLeft <= 0) {
        return {RecordingEndCause::Limit, {}};
    }
    // No silence while the speech goes on: the count starts once it has ended.
    if (latched && timing.silence && heard.speech && heard.silenceSeconds > 0) {
        // With 5 s chosen and 2.5 s heard, 2.5 s are left: inside the default 3 s countdown, so
        // the note says 3. If the limit is equally near or nearer, its warning below is used
        // instead.
        const double silenceLeft = seconds(*timing.silence) - heard.silenceSeconds;
        if (silenceLeft <= 0) {
            return {RecordingEndCause::Silence, {}};
        }
        // The nearer end is the one the card counts down.
        if (silenceLeft <= seconds(timing.silenceCountdown) && silenceLeft < limitLeft) {
            return {std::nullopt, QStringLiteral("静音 %1 秒后自动结束 · Esc 取消").arg(secondsLeft(silenceLeft))};
        }
    }
    if (limitLeft <= seconds(timing.limitWarning)) {
        return {std::nullopt, QStringLiteral("%1 秒后达到录音时长上限，自动结束").arg(secondsLeft(limitLeft))};
    }
    return {};
}

int RecordingEndRule::clampLimitMinutes(int minutes)
{
    return std::clamp(minutes, minimumLimitMinutes, maximumLimitMinutes);
}

int RecordingEndRule::clampSilenceSeconds(int seconds)
{
    // Zero and negative values mean off; 1 is raised to 2 and 45 lowered to 10.
    return seconds <= 0 ? 0 : std::clamp(seconds, minimumSilenceSeconds, maximumSilenceSeconds);
}

#pragma once

#include <QString>

// Why a recording could not begin; the description is the message shown to the user.
enum class RecorderError {
    noInputDevice,
    cannotCreateConverter,
};

QString describe(RecorderError error);

// What the user is told when the microphone changes under a recording that goes on.
namespace RecorderNotices {

// The chosen source (shown by its label) is missing or went away; the default one records instead.
QString choiceReplaced(const QString& label);
// The source went away and no other took over: the recording keeps what came before.
QString captureEnded();

} // namespace RecorderNotices

#pragma once

#include <QString>

// Why a recording could not begin; the description is the message shown to the user.
enum class RecorderError {
    noInputDevice,
    cannotCreateConverter,
};

QString describe(RecorderError error);

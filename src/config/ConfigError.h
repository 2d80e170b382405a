#pragma once

#include <QString>

// Why save() refused the settings, in the order the checks run.
enum class ConfigError { MissingAPIKey, MissingAppID, MissingAccessToken, MissingResourceID, InvalidEndpoint };

namespace ConfigErrors {
// The message shown to the user.
QString description(ConfigError error);
} // namespace ConfigErrors

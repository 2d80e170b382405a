#include "config/ConfigError.h"

namespace ConfigErrors {

QString description(ConfigError error)
{
    switch (error) {
    case ConfigError::MissingAPIKey:
        return QStringLiteral("请填写豆包 API Key。");
    case ConfigError::MissingAppID:
        return QStringLiteral("请填写豆包 APP ID。");
    case ConfigError::MissingAccessToken:
        return QStringLiteral("请填写豆包 Access Token。");
    case ConfigError::MissingResourceID:
        return QStringLiteral("请填写 Resource ID。");
    case ConfigError::InvalidEndpoint:
        return QStringLiteral("Endpoint 必须是有效的 wss:// 地址。");
    }
    return {};
}

} // namespace ConfigErrors

#include "polish/PolishError.h"

#include "app/OutsideText.h"

QString PolishError::errorDescription() const
{
    switch (m_kind) {
    case Kind::server:
        return QStringLiteral("豆包轻度整理 API 错误（HTTP ") + QString::number(m_status) + QStringLiteral("）：") +
               OutsideText::serviceWords(m_body);
    case Kind::invalidEndpoint:
        return QStringLiteral("轻度整理接口地址无效。");
    case Kind::invalidKey:
        return QStringLiteral("轻度整理 API Key 含有换行等无法发送的字符。");
    case Kind::invalidResponse:
        return QStringLiteral("豆包轻度整理返回了无法解析的数据。");
    case Kind::emptyResponse:
        return QStringLiteral("豆包轻度整理没有返回文字。");
    case Kind::tooLarge:
        return QStringLiteral("轻度整理服务返回的数据过大，已停止接收。");
    case Kind::timedOut:
        return QStringLiteral("请求超时。");
    }
    return {};
}

#include "asr/ASRError.h"

QString ASRError::description() const
{
    switch (m_kind) {
    case Kind::server:
        return QStringLiteral("豆包 API 错误：") + m_message;
    case Kind::invalidEndpoint:
        return QStringLiteral("豆包 WebSocket Endpoint 无效。");
    case Kind::invalidRequest:
        return QStringLiteral("无法生成豆包识别请求。");
    case Kind::invalidResponse:
        return QStringLiteral("豆包返回了无法解析的数据。");
    case Kind::notConnected:
        return QStringLiteral("尚未连接到豆包语音识别服务。");
    case Kind::connectionTimeout:
        return QStringLiteral("连接豆包语音识别服务超时。");
    case Kind::recognitionTimeout:
        return QStringLiteral("等待豆包返回识别结果超时。");
    }
    return {};
}

#include "asr/ASRError.h"

#include "app/OutsideText.h"

namespace {

// "无法连接豆包语音识别服务：what（detail）。", the detail left out when there is none.
QString cannotConnect(const QString& what, const QString& detail)
{
    const QString words = OutsideText::serviceWords(detail).trimmed();
    return QStringLiteral("无法连接豆包语音识别服务：") + what +
           (words.isEmpty() ? QString() : QStringLiteral("（") + words + QStringLiteral("）")) + QStringLiteral("。");
}

} // namespace

QString ASRError::description() const
{
    switch (m_kind) {
    case Kind::server:
        return QStringLiteral("豆包 API 错误：") + OutsideText::serviceWords(m_message);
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
    case Kind::tooLarge:
        return QStringLiteral("豆包返回的数据过大，已停止接收。");
    case Kind::invalidHeaderValue:
        return QStringLiteral("豆包语音识别 API Key 或资源 ID 含有换行等无法发送的字符。");
    case Kind::hostNotFound:
        return cannotConnect(QStringLiteral("找不到服务器"), m_message);
    case Kind::connectionRefused:
        return cannotConnect(QStringLiteral("服务器拒绝连接"), m_message);
    case Kind::upgradeRefused:
        return cannotConnect(QStringLiteral("服务拒绝了连接请求"), m_message);
    case Kind::certificateUntrusted:
        return cannotConnect(QStringLiteral("服务器证书不受信任"), m_message);
    case Kind::tlsFailed:
        return cannotConnect(QStringLiteral("TLS 握手失败"), m_message);
    case Kind::transportTimeout:
        return cannotConnect(QStringLiteral("连接超时"), m_message);
    case Kind::transportFailed:
        return cannotConnect(QStringLiteral("网络错误"), m_message);
    case Kind::connectionClosed: {
        const QString closed = QStringLiteral("与豆包语音识别服务的连接已断开（代码 %1）。").arg(m_code);
        const QString reason = OutsideText::serviceWords(m_message).trimmed();
        return reason.isEmpty() ? closed : closed + QStringLiteral("服务说明：") + reason;
    }
    }
    return {};
}

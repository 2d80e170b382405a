/*
 * Composes the Chinese sentence that tells the user why a polish call failed. The kind picks the
 * sentence, and a transport failure gets its reason from transportWhat. Text that came from the
 * service or a library goes through OutsideText::serviceWords before it is quoted. Nothing is
 * cached, so each call builds the message again from the stored fields.
 */
#include "polish/PolishError.h"

#include "app/OutsideText.h"

namespace {

QString transportWhat(PolishError::Transport what)
{
    // There is no default label, so a compiler that checks enum switches can point out a Transport
    // value added later.
    switch (what) {
    case PolishError::Transport::hostNotFound:
        return QStringLiteral("找不到服务器");
    case PolishError::Transport::connectionRefused:
        return QStringLiteral("服务器拒绝连接");
    case PolishError::Transport::connectionClosed:
        return QStringLiteral("服务器断开了连接");
    case PolishError::Transport::tlsFailed:
        return QStringLiteral("TLS 握手失败");
    case PolishError::Transport::timedOut:
        return QStringLiteral("连接超时");
    case PolishError::Transport::proxyFailed:
        return QStringLiteral("代理服务器出错");
    case PolishError::Transport::failed:
        break;
    }
    return QStringLiteral("网络错误");
}

} // namespace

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
    // Trimming comes before the empty check, so words that are only white space drop the brackets
    // too.
    case Kind::notJson: {
        const QString words = OutsideText::serviceWords(m_body).trimmed();
        return words.isEmpty() ? QStringLiteral("豆包轻度整理返回了无法解析的数据。")
                               : QStringLiteral("豆包轻度整理返回了无法解析的数据（") + words + QStringLiteral("）。");
    }
    case Kind::emptyResponse:
        return QStringLiteral("豆包轻度整理没有返回文字。");
    case Kind::tooLarge:
        return QStringLiteral("轻度整理服务返回的数据过大，已停止接收。");
    case Kind::timedOut:
        return QStringLiteral("请求超时。");
    case Kind::transport: {
        // "无法连接轻度整理服务：what（detail）。", the detail left out when there is none.
        const QString words = OutsideText::serviceWords(m_body).trimmed();
        return QStringLiteral("无法连接轻度整理服务：") + transportWhat(m_transport) +
               (words.isEmpty() ? QString() : QStringLiteral("（") + words + QStringLiteral("）")) +
               QStringLiteral("。");
    }
    }
    // Every Kind returns above; this line serves only a value outside the enum.
    return {};
}

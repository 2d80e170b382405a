/*
 * Turns a failure into one Chinese message for the user. description() picks the wording by kind:
 * some kinds have a fixed sentence, transport failures share cannotConnect(), the service's
 * numeric codes go to serviceErrorDescription(), and refusals of the account go to
 * accountRefusal(), which also uses the credential name and resource id attached by withRequest().
 * Outside words pass through OutsideText::serviceWords() before they are joined to a sentence, so
 * a new branch that shows them has to do the same.
 */
#include "asr/ASRError.h"

#include "app/OutsideText.h"
#include "app/RecognitionResources.h"

namespace {

// "无法连接豆包语音识别服务：what（detail）。", the detail left out when there is none.
QString cannotConnect(const QString& what, const QString& detail)
{
    // Trimmed before the test, so a detail of nothing but spaces doesn't leave an empty pair of
    // brackets.
    const QString words = OutsideText::serviceWords(detail).trimmed();
    return QStringLiteral("无法连接豆包语音识别服务：") + what +
           (words.isEmpty() ? QString() : QStringLiteral("（") + words + QStringLiteral("）")) + QStringLiteral("。");
}

// What the service's error codes mean for the user, and what to do about them.
QString serviceErrorDescription(qint64 code, const QString& message)
{
    // The codes listed here get advice instead of the service's text, so message is dropped for
    // them; DoubaoASRSession::binaryMessage() logs it before the failure is turned into words.
    switch (code) {
    case 45000000:
        return QStringLiteral("豆包语音识别拒绝了音频包的序号。请在设置中把“识别协议”改为“自动”后重试。");
    case 45000001:
        return QStringLiteral(
            "豆包语音识别认为请求参数无效：请检查 Resource ID 和凭证类型是否与控制台开通的服务一致。");
    case 45000002:
        return QStringLiteral("豆包语音识别没有收到声音：请检查麦克风是否可用后重试。");
    case 45000081:
        return QStringLiteral("豆包语音识别等待音频超时：请检查网络是否稳定后重试。");
    case 45000151:
        return QStringLiteral("豆包语音识别不支持发送的音频格式：请把“识别协议”改为“自动”后重试。");
    case 45000292:
        return QStringLiteral("豆包语音识别的并发额度已用完，请稍后再试或在控制台提高额度。");
    case 55000031:
        return QStringLiteral("豆包语音识别服务繁忙，请稍后再试。");
    default:
        break;
    }
    // Integer division makes this a range test: 55000000 to 55099999 all give 550. 55000031 lies
    // in that range too but has returned above, while an unlisted 45000003 gives 450 and falls
    // through.
    if (code / 100000 == 550) {
        return QStringLiteral("豆包语音识别服务内部错误（%1），请稍后再试；反复出现时，请把输入历史“详情”中的日志 ID "
                              "提供给豆包客服。")
            .arg(code);
    }
    // An unknown code keeps the service's own words. They are appended after arg() has run, so a
    // "%1" inside them stays as it is.
    return QStringLiteral("豆包 API 错误：%1: ").arg(code) + OutsideText::serviceWords(message);
}

} // namespace

QString ASRError::description() const
{
    switch (m_kind) {
    case Kind::server:
        return QStringLiteral("豆包 API 错误：") + OutsideText::serviceWords(m_message);
    case Kind::serviceError:
        return serviceErrorDescription(m_code, m_message);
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
    case Kind::httpRefused:
    case Kind::resourceNotGranted:
        return accountRefusal();
    case Kind::noResourceGranted:
        return QStringLiteral(
            "豆包语音识别没有为你的账号开通任何一种识别资源（模型 2.0 和 1.0 的小时版、并发版都试过了）："
            "请在豆包语音控制台的“开通管理”中开通其中一种后重试。");
    }
    // The switch has no default, so a compiler can warn when a new Kind lacks a case; each present
    // enumerator returns above.
    return {};
}

QString ASRError::accountRefusal() const
{
    // The name is empty unless withRequest() was called on this error, hence the general term.
    const QString credential = m_credentialName.isEmpty() ? QStringLiteral("API Key") : m_credentialName;
    // The kind is tested before the status, because a missing resource is also a 403 and would
    // otherwise get the advice about the credential's permissions.
    if (m_kind == Kind::resourceNotGranted) {
        const QString resource = OutsideText::serviceWords(refusedResource()).trimmed();
        return QStringLiteral("豆包语音识别没有为你的账号开通") +
               (resource.isEmpty() ? QStringLiteral("所选的资源")
                                   : QStringLiteral("资源 ") + RecognitionResources::label(resource)) +
               QStringLiteral("：请在豆包语音控制台的“开通管理”中开通它，或在设置的“资源 ID”中改用已开通的资源。");
    }
    // One arg() call fills both places, since it replaces each occurrence of the lowest-numbered
    // marker.
    if (m_code == 401) {
        return QStringLiteral(
                   "豆包语音识别拒绝了 %1（HTTP 401）：它不正确或已失效，请在设置中重新填写从豆包语音控制台复制的 %1。")
            .arg(credential);
    }
    if (m_code == 403) {
        const QString words = OutsideText::serviceWords(m_message).trimmed();
        return QStringLiteral(
                   "豆包语音识别拒绝访问（HTTP 403）：这个 %1 没有使用该服务的权限，请在豆包语音控制台检查它的权限。")
                   .arg(credential) +
               (words.isEmpty() ? QString() : QStringLiteral("服务说明：") + words);
    }
    if (m_code == 429) {
        return QStringLiteral("豆包语音识别的调用额度或并发数已用完（HTTP 429），请稍后再试或在控制台提高额度。");
    }
    return QStringLiteral("豆包语音识别服务暂时出了问题（HTTP %1），请稍后再试。").arg(m_code);
}

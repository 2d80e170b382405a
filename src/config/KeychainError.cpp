#include "config/KeychainError.h"

QString KeychainError::description() const
{
    return QStringLiteral("无法保存到系统密钥环（错误码 %1）。").arg(m_code);
}

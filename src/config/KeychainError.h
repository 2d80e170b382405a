#pragma once

#include <QString>

// A refused write to the secret store, carrying the store's numeric error code.
class KeychainError {
public:
    static KeychainError status(int code) { return KeychainError(code); }

    int code() const { return m_code; }
    // The message shown to the user, e.g. "无法保存到系统密钥环（错误码 2）。".
    QString description() const;

private:
    explicit KeychainError(int code)
        : m_code(code)
    {
    }

    int m_code;
};

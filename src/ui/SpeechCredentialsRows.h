#pragma once

#include <QWidget>

class AppConfig;
class QComboBox;
class QLineEdit;
class SecretField;

// The speech service's credentials on the settings page: which kind the console issued
// ("API Key（新版控制台）" or "APP ID + Access Token（旧版控制台）") and the fields of that kind.
// Every field edits the settings model in place, like the rest of the page.
class SpeechCredentialsRows : public QWidget {
    Q_OBJECT
public:
    explicit SpeechCredentialsRows(AppConfig& config, QWidget* parent = nullptr);

    QComboBox* kindPicker() const { return m_kind; }
    SecretField* apiKeyField() const { return m_apiKey; }
    QLineEdit* appIDEdit() const { return m_appID; }
    SecretField* accessTokenField() const { return m_accessToken; }

private:
    void showKind();

    AppConfig& m_config;
    QComboBox* m_kind;
    QWidget* m_apiKeyRows;
    QWidget* m_appKeyRows;
    SecretField* m_apiKey;
    QLineEdit* m_appID;
    SecretField* m_accessToken;
};

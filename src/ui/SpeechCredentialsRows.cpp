/*
 * Stacks a picker for the credential kind above two groups of fields and ties them all to the
 * settings model. A choice in the picker goes to the model, whose change signal runs showKind to
 * swap the visible group. Typed text goes straight to the model, and changes made there flow back
 * through the bindings set up in the constructor. The hidden group keeps its bindings and its
 * text.
 */
#include "ui/SpeechCredentialsRows.h"

#include "config/AppConfig.h"
#include "ui/SecretField.h"
#include "ui/UiStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Zero margins keep a nested group flush with the rows around it; the layout belongs to the widget
// passed in.
QVBoxLayout* rowsColumn(QWidget& rows)
{
    auto* column = new QVBoxLayout(&rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

// Keeps edit and model in step both ways, without moving the cursor for the model's own echo.
void bind(QLineEdit& edit, AppConfig& config, QString (AppConfig::*get)() const, void (AppConfig::*set)(const QString&),
          void (AppConfig::*changed)())
{
    edit.setText((config.*get)());
    // textEdited fires for typing but not for setText, so text taken from the model is not written
    // back to it.
    QObject::connect(&edit, &QLineEdit::textEdited, &config, set);
    QObject::connect(&config, changed, &edit, [&edit, &config, get] {
        if (edit.text() != (config.*get)()) {
            edit.setText((config.*get)());
        }
    });
}

} // namespace

// The row widgets are declared before the fields in the class, so they exist when passed here as
// parents.
SpeechCredentialsRows::SpeechCredentialsRows(AppConfig& config, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_kind(new QComboBox(this))
    , m_apiKeyRows(new QWidget(this))
    , m_appKeyRows(new QWidget(this))
    , m_apiKey(new SecretField(QStringLiteral("从豆包语音控制台复制"), m_apiKeyRows))
    , m_appID(new QLineEdit(m_appKeyRows))
    , m_accessToken(new SecretField(QStringLiteral("从豆包语音控制台复制"), m_appKeyRows))
{
    QVBoxLayout* column = rowsColumn(*this);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(QStringLiteral("凭证类型"), this));
    kindRow->addStretch(1);
    m_kind->addItem(QStringLiteral("API Key（新版控制台）"), static_cast<int>(SpeechCredentialKind::apiKey));
    m_kind->addItem(QStringLiteral("APP ID + Access Token（旧版控制台）"),
                    static_cast<int>(SpeechCredentialKind::appKey));
    kindRow->addWidget(m_kind);
    column->addLayout(kindRow);

    QVBoxLayout* apiKeyColumn = rowsColumn(*m_apiKeyRows);
    apiKeyColumn->addWidget(UiStyle::fieldLabel(QStringLiteral("API Key"), m_apiKeyRows));
    apiKeyColumn->addWidget(m_apiKey);
    column->addWidget(m_apiKeyRows);

    QVBoxLayout* appKeyColumn = rowsColumn(*m_appKeyRows);
    appKeyColumn->addWidget(UiStyle::fieldLabel(QStringLiteral("APP ID"), m_appKeyRows));
    m_appID->setPlaceholderText(QStringLiteral("从豆包语音控制台复制"));
    appKeyColumn->addWidget(m_appID);
    appKeyColumn->addWidget(UiStyle::fieldLabel(QStringLiteral("Access Token"), m_appKeyRows));
    appKeyColumn->addWidget(m_accessToken);
    column->addWidget(m_appKeyRows);

    bind(*m_apiKey->edit(), config, &AppConfig::apiKey, &AppConfig::setApiKey, &AppConfig::apiKeyChanged);
    bind(*m_appID, config, &AppConfig::appID, &AppConfig::setAppID, &AppConfig::appIDChanged);
    bind(*m_accessToken->edit(), config, &AppConfig::accessToken, &AppConfig::setAccessToken,
         &AppConfig::accessTokenChanged);
    // activated fires for the user's choice only, so setCurrentIndex in showKind does not write to
    // the model.
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        m_config.setCredentialKind(static_cast<SpeechCredentialKind>(m_kind->itemData(index).toInt()));
    });
    connect(&config, &AppConfig::credentialKindChanged, this, &SpeechCredentialsRows::showKind);
    // Sets the first state by hand, since the signal reports later changes only.
    showKind();
}

void SpeechCredentialsRows::showKind()
{
    const bool appKey = m_config.credentialKind() == SpeechCredentialKind::appKey;
    // Looked up by item data, so the order of the entries does not matter.
    m_kind->setCurrentIndex(m_kind->findData(static_cast<int>(m_config.credentialKind())));
    m_apiKeyRows->setVisible(!appKey);
    m_appKeyRows->setVisible(appKey);
}

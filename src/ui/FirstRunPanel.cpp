#include "ui/FirstRunPanel.h"

#include "ui/OverlayPresentation.h"
#include "ui/UiStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

FirstRunPanel::FirstRunPanel(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("firstRunPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    column->addWidget(UiStyle::styledLabel(QStringLiteral("开始使用：先填写豆包语音识别的密钥"),
                                           UiStyle::TextStyle::Headline, QFont::DemiBold, this));
    const QString steps[] = {
        QStringLiteral("1. 在火山引擎控制台打开“豆包语音”，开通流式语音识别。新版控制台签发一个 API Key；旧版控制台"
                       "提供 APP ID 和 Access Token。"),
        QStringLiteral("2. 把密钥填入下方“豆包语音识别 API”。"),
        QStringLiteral("3. 可选：在火山引擎的“火山方舟”控制台创建 API Key，填入“豆包轻度整理”，识别结果会自动补标"
                       "点、去掉语气词；不填也能使用。"),
        QStringLiteral("4. 点击窗口底部的“保存”。"),
    };
    for (const QString& step : steps) {
        QLabel* line = UiStyle::styledLabel(step, UiStyle::TextStyle::Body, QFont::Normal, this);
        line->setWordWrap(true);
        column->addWidget(line);
    }
}

QStringList FirstRunPanel::texts() const
{
    QStringList result;
    for (const QLabel* label : findChildren<QLabel*>()) {
        result.append(label->text());
    }
    return result;
}

void FirstRunPanel::paintEvent(QPaintEvent*)
{
    // A tinted card in the accent colour: the one block on the page that asks for something.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = AccentColors::blue();
    fill.setAlphaF(0.10f);
    painter.fillPath(path, fill);
    QColor outline = AccentColors::blue();
    outline.setAlphaF(0.45f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
}

#include "ui/QtOwnWindowFocus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QWindow>

bool QtOwnWindowFocus::windowActive() const
{
    return QGuiApplication::focusWindow() != nullptr;
}

bool QtOwnWindowFocus::textFieldFocused() const
{
    if (!windowActive()) {
        return false;
    }
    QObject* focused = QGuiApplication::focusObject();
    if (focused == nullptr) {
        return false;
    }
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focused, &query);
    return query.value(Qt::ImEnabled).toBool();
}

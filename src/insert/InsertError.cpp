#include "insert/InsertError.h"

namespace InsertErrors {

QString description(InsertError error)
{
    switch (error) {
    case InsertError::EmptyText:
        return QStringLiteral("豆包没有返回可插入的文字。");
    case InsertError::AccessibilityPermission:
        return QStringLiteral("文字已复制；授予“辅助功能”权限后可自动粘贴。");
    }
    return {};
}

} // namespace InsertErrors

#include "insert/InsertError.h"

namespace InsertErrors {

QString description(InsertError error)
{
    switch (error) {
    case InsertError::EmptyText:
        return QStringLiteral("豆包没有返回可插入的文字。");
    case InsertError::SyntheticKeysUnavailable:
        // Named as the settings page's permission row names it.
        return QStringLiteral("文字已复制；具备“模拟按键”后可自动粘贴。");
    case InsertError::FocusChanged:
        return QStringLiteral("焦点已切换，文字已复制，未自动粘贴。");
    }
    return {};
}

QString description(PasteFailure failure)
{
    switch (failure) {
    case PasteFailure::ClipboardTaken:
        return QStringLiteral("剪贴板已被其他程序改写，未自动粘贴；文字已保存在历史记录中。");
    case PasteFailure::KeystrokesRefused:
        return QStringLiteral("无法模拟粘贴按键；文字已复制，可手动粘贴。");
    }
    return {};
}

} // namespace InsertErrors

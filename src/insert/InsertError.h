#pragma once

#include <QString>

// Why the text could not be delivered; the description is the message shown to the user.
// FocusChanged: another window has the focus than at the start of the dictation; the text is
// copied, not pasted.
enum class InsertError { EmptyText, SyntheticKeysUnavailable, FocusChanged };

// Why a scheduled paste was not posted after all; the text stays on the clipboard or in the history.
enum class PasteFailure { ClipboardTaken, KeystrokesRefused };

namespace InsertErrors {
QString description(InsertError error);
QString description(PasteFailure failure);
} // namespace InsertErrors

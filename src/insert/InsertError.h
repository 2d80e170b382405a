#pragma once

#include <QString>

// Why the text could not be delivered; the description is the message shown to the user.
enum class InsertError { EmptyText, AccessibilityPermission };

namespace InsertErrors {
QString description(InsertError error);
} // namespace InsertErrors

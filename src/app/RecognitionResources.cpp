/*
 * Keeps the known resource ids in one list and derives the rest from it: label() asks model(),
 * which looks the id up in all(), while isWellFormed() checks form alone and accepts ids the list
 * lacks.
 */
#include "app/RecognitionResources.h"

#include <algorithm>

namespace RecognitionResources {

QStringList all()
{
    return {QStringLiteral("volc.seedasr.sauc.duration"), QStringLiteral("volc.seedasr.sauc.concurrent"),
            QStringLiteral("volc.bigasr.sauc.duration"), QStringLiteral("volc.bigasr.sauc.concurrent")};
}

QString model(const QString& resourceID)
{
    // Without this lookup the prefix test below would call any unknown id "1.0".
    if (!all().contains(resourceID)) {
        return {};
    }
    return resourceID.startsWith(QLatin1String("volc.seedasr.")) ? QStringLiteral("2.0") : QStringLiteral("1.0");
}

QString label(const QString& resourceID)
{
    const QString number = model(resourceID);
    return number.isEmpty()
               ? resourceID
               : QStringLiteral("模型 ") + number + QStringLiteral("（") + resourceID + QStringLiteral("）");
}

bool isWellFormed(QStringView resourceID)
{
    // Empty must be refused here, since all_of is true for an empty range.
    if (resourceID.isEmpty() || resourceID.size() > maxIDLength) {
        return false;
    }
    // ASCII ranges only: a full-width digit fails, though QChar::isDigit would accept it.
    return std::ranges::all_of(resourceID, [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'.' ||
               u == u'_' || u == u'-';
    });
}

} // namespace RecognitionResources

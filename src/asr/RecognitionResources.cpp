/*
 * Holds the fixed list of resource ids and derives from an id its model number and display label.
 */
#include "asr/RecognitionResources.h"

namespace RecognitionResources {

QStringList all()
{
    return {QStringLiteral("volc.seedasr.sauc.duration"), QStringLiteral("volc.seedasr.sauc.concurrent"),
            QStringLiteral("volc.bigasr.sauc.duration"), QStringLiteral("volc.bigasr.sauc.concurrent")};
}

QString model(const QString& resourceID)
{
    // Unknown ids stop here, even with a known prefix: volc.seedasr.other gives an empty string,
    // so label() shows the bare id.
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

} // namespace RecognitionResources

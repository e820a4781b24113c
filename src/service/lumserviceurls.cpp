// The service's URLs: the build settings, and the environment's HTTPS override of the base URL.
#include "lumserviceurls.h"

#include "log/lumlog.h"
#include "log/lumlogtext.h"
#include "lumknowledgeconfig.h"

QString knowledgeBaseUrl()
{
    const QString override = qEnvironmentVariable("LUM_KNOWLEDGE_BASE_URL");
    if (!override.isEmpty()) {
        if (override.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            return override;
        }
        // Quoted without the user name and password it may carry, as every URL in a line is.
        writeLog(3,
            QStringLiteral("LUM_KNOWLEDGE_BASE_URL is not an HTTPS URL and is ignored: %1")
                .arg(logSafe(withoutUserInfo(override))));
    }
    return QStringLiteral(LUM_KNOWLEDGE_BASE_URL);
}

QString chatPageUrl()
{
    return QStringLiteral(LUM_CHAT_URL);
}

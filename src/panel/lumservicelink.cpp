// Opening service links in the browser, http and https only.
#include "lumservicelink.h"

#include "log/lumlog.h"
#include "log/lumlogtext.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

void openServiceLink(const QString& link)
{
    // Tolerant parsing encodes slips such as a bare space in the path instead of rejecting the
    // link.
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        writeLog(3,
            QStringLiteral("Not opening \"%1\": only http and https links are opened")
                .arg(logSafe(withoutUserInfo(link))));
        return;
    }
    QDesktopServices::openUrl(url);
}

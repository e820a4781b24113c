// Opening links that came from the knowledge service in the system browser.
#ifndef LUMSERVICELINK_H
#define LUMSERVICELINK_H

#include <QtCore/QString>

/**
 * Opens @p link in the system browser when it is an http or https URL. Any other scheme (file:, a UNC path,
 * a custom handler) is remote data the system would run or open locally, so it is refused with a warning.
 */
void openServiceLink(const QString& link);

#endif

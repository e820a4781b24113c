// Where the knowledge service and the customer-service chat are.
#ifndef LUMSERVICEURLS_H
#define LUMSERVICEURLS_H

#include <QtCore/QString>

/// The service base URL (HTTPS, ending in a slash): the build setting, or LUM_KNOWLEDGE_BASE_URL.
QString knowledgeBaseUrl();
/// The customer-service chat page, a build setting.
QString chatPageUrl();

#endif

// Which of the panel's translations a host's language code selects.
#ifndef LUMLANGUAGECHOICE_H
#define LUMLANGUAGECHOICE_H

#include <QtCore/QString>

/**
 * Loads every translation the panel has (each once per process, see TranslatorRegistry) and makes the one for
 * @p languageCode current. A code without a translation of its own gets the English texts, said once per code in
 * the log. The application's layout direction stays the host's. GUI thread only.
 */
void choosePanelLanguage(const QString& languageCode);

#endif

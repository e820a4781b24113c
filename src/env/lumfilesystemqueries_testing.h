// What the tests read of the file-system queries that the resource checks make (lumfilesystemqueries.h).
#ifndef LUMFILESYSTEMQUERIES_TESTING_H
#define LUMFILESYSTEMQUERIES_TESTING_H

#include <QtCore/QtGlobal>

namespace LumFileSystemQueries {
/// The queries counted in this process so far. GUI thread only, as the checks.
quint64 count();
} // namespace LumFileSystemQueries

#endif

// The process's count of the resource checks' file-system queries; the tests read it (count()).
#include "lumfilesystemqueries.h"

#include <QtCore/QtGlobal>

namespace LumFileSystemQueries {

namespace {
quint64 g_queries = 0; // GUI thread only
}

void add()
{
    ++g_queries;
}

// Declared for the tests in lumfilesystemqueries_testing.h, which the library does not include.
quint64 count()
{
    return g_queries;
}

} // namespace LumFileSystemQueries

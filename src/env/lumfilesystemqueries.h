// The count of the file-system queries that the resource checks make, so that the cost of a check is known.
#ifndef LUMFILESYSTEMQUERIES_H
#define LUMFILESYSTEMQUERIES_H

namespace LumFileSystemQueries {
/// Called by each file-system query the resource checks and reads make: each listing, each query of one name,
/// each open of a file. GUI thread only, as the checks.
void add();
} // namespace LumFileSystemQueries

#endif

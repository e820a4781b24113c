// For tests: the signed header lines of the process-wide parameters as they stand.
#ifndef LUMSERVICEPARAMS_TESTING_H
#define LUMSERVICEPARAMS_TESTING_H

#include "lumserviceparams.h"

/// The ten header lines of a request, signed; reads the process-wide parameters once. The library's own query
/// takes one copy of the parameters for body and headers instead (buildRequestHeaders(const ServiceParams&)).
QStringList buildRequestHeaders();

#endif

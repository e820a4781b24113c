// For tests: the signed header lines of the process-wide parameters as they stand.
#include "lumserviceparams_testing.h"

QStringList buildRequestHeaders()
{
    return buildRequestHeaders(serviceParams());
}

// For tests: a look-up of their own in the place of the system's proxy settings.
#ifndef LUMSYSTEMPROXY_TESTING_H
#define LUMSYSTEMPROXY_TESTING_H

#include "lumsystemproxy.h"

namespace LumSystemProxy {

/// Puts @p query in the place of Qt's look-up, on the same thread; an empty one brings Qt's back. Forgets the
/// kept answers. For tests, which can neither write a Windows desktop's proxy list on Linux nor make Qt's own
/// look-up hang there.
void setQueryForTesting(Query query);

} // namespace LumSystemProxy

#endif

// Export macro of the knowledge panel library: exports while the library is built, imports in a host.
#ifndef LUMKNOWLEDGE_EXPORT_H
#define LUMKNOWLEDGE_EXPORT_H

#include <QtCore/qglobal.h>

#if defined(LUMKNOWLEDGE_STATIC_DEFINE)
#define LUMKNOWLEDGE_EXPORT
#elif defined(BUILDING_LUMKNOWLEDGE)
#define LUMKNOWLEDGE_EXPORT Q_DECL_EXPORT
#else
#define LUMKNOWLEDGE_EXPORT Q_DECL_IMPORT
#endif

#endif

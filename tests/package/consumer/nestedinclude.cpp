// The public header included by its directory, as include/lumknowledge/ suggests.
#include <lumknowledge/lumknowledge.h>

const QMetaObject* panelMetaObjectFromNestedInclude()
{
    return &LumKnowledge::staticMetaObject;
}

// Text literals for test tables: raw strings passed through a function, since moc cannot read raw strings
// that stand inside macro arguments.
#ifndef TESTTEXT_H
#define TESTTEXT_H

#include <QtCore/QString>

inline QString js(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

#endif

// The CA file that LUM_KNOWLEDGE_CA_FILE names, read by the library itself and handed to libcurl as bytes:
// libcurl on Windows opens a file name through the ANSI code page, which cannot spell most paths.
#ifndef LUMCABUNDLE_H
#define LUMCABUNDLE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A bundle of every public authority is about 220 KB; a file of a few company authorities is far smaller.
// More than this is no CA file.
constexpr qint64 kMaxCaFileBytes = 4 * 1024 * 1024;
// A file read serves every request of the process for this long: a kept connection does not even use it, and a
// bundle of public authorities is a few hundred kilobytes to read again for every Change. A replaced file is in
// use within a minute, as the system's proxy answers are (LumSystemProxy::kMaxAgeMs).
constexpr qint64 kCaFileMaxAgeMs = 60 * 1000;

struct LumCaBundle
{
    QString path; // empty: the variable is not set, and the system's authorities are trusted
    QByteArray pem; // the file's bytes; empty when it could not be read
    QString problem; // why it could not be read, for the log
};

/// Reads the variable as UTF-16 on Windows (as the characters of the host's environment, elsewhere), then the
/// file it names, a regular file of at most kMaxCaFileBytes. The bytes of a file read for the same path within
/// kCaFileMaxAgeMs are given again without touching the file; a file that could not be read is tried again at
/// every call, so that one put in place is found by the next request. So is a file caught while it was being
/// rewritten: one whose size or modification time changed during the read, or whose bytes stop inside a
/// certificate; its bytes are not given. Any thread.
LumCaBundle caBundleFromEnvironment();

#endif

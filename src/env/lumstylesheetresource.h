// The checked bytes of the style sheet's pictures as an in-memory Qt resource, which the sheet's url()s name.
#ifndef LUMSTYLESHEETRESOURCE_H
#define LUMSTYLESHEETRESOURCE_H

#include "lumresourcebuffer.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVector>

/**
 * Qt opens a style sheet's pictures by their paths whenever it styles a widget: at the first show, and again at
 * every re-polish, such as when the host sets a style sheet of its own. A file swapped after the check would then
 * be read unchecked (a FIFO blocks the GUI thread in its open, a picture bomb costs seconds and gigabytes). So the
 * sheet names its pictures here instead, in memory, under a root of its own for each check: Qt opens, decodes and
 * caches nothing but the checked bytes, and a changed file reaches a panel only through a new check, as the other
 * resources do. GUI thread only, as the checks.
 */
class LumStyleSheetResource
{
public:
    /// A root that no other resource of the process has, "/lumknowledge/<this load of the library>/<count>".
    LumStyleSheetResource();
    /// Unregisters the files, and frees their bytes unless Qt still holds one of them open.
    ~LumStyleSheetResource();
    Q_DISABLE_COPY(LumStyleSheetResource)

    /// Adds a picture and its "@Nx" variants, @p bytes by scale (1 for the file itself), under @p fileName, the name
    /// the sheet gave it; the path that names it, beside which Qt finds the variants on high-DPI screens as it
    /// finds them beside a file ("x@2x.png" beside "x.png"). Before registerFiles() only.
    QString add(const QString& fileName, const QMap<int, QByteArray>& bytes);
    /// Hands Qt what was added; false when Qt does not take it, and nothing is found at the paths.
    bool registerFiles();

    bool isEmpty() const { return m_pictures == 0; }
    QString root() const { return m_root; }

private:
    QString m_root;
    int m_pictures = 0;
    QVector<LumResourceBuffer::File> m_files;
    QByteArray m_buffer; // what Qt reads while the files are registered
    bool m_registered = false;
};

#endif

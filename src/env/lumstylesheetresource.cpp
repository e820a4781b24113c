// Lays the style sheet's checked pictures out as a compiled resource in memory and registers it with Qt.
#include "lumstylesheetresource.h"

#include "lumpicturevariants.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QResource>

namespace {

// Tells this load of the library from another one in the process, or an earlier one: a root named again would
// find the pixmaps that Qt cached for the other's files of the same name and size.
QString loadTag()
{
    static const QString tag = QString::number(QRandomGenerator::global()->generate64(), 16);
    return tag;
}

} // namespace

LumStyleSheetResource::LumStyleSheetResource()
{
    // GUI thread only, as every check.
    static quint64 made = 0;
    m_root = QStringLiteral("/lumknowledge/%1/%2").arg(loadTag()).arg(++made);
}

LumStyleSheetResource::~LumStyleSheetResource()
{
    if (!m_registered) {
        return;
    }
    if (!QResource::unregisterResource(reinterpret_cast<const uchar*>(m_buffer.constData()), m_root)) {
        // Qt still reads a file of it (a QResource of one is alive), and would read freed bytes once they went;
        // nothing says when it is done, so they stay for the life of the process, past this library's unload too.
        static auto* const stillRead = new QVector<QByteArray>;
        stillRead->append(m_buffer);
    }
}

QString LumStyleSheetResource::add(const QString& fileName, const QMap<int, QByteArray>& bytes)
{
    const QString picture = QString::number(m_pictures++) + QLatin1Char('/') + fileName;
    for (auto file = bytes.cbegin(); file != bytes.cend(); ++file) {
        m_files.append({ LumPictureVariants::variantPath(picture, file.key()), file.value() });
    }
    return QLatin1Char(':') + m_root + QLatin1Char('/') + picture;
}

bool LumStyleSheetResource::registerFiles()
{
    m_buffer = LumResourceBuffer::build(m_files);
    m_files.clear();
    m_registered = !m_buffer.isEmpty()
        && QResource::registerResource(reinterpret_cast<const uchar*>(m_buffer.constData()), m_root);
    return m_registered;
}

// The style sheet's pictures in memory: the compiled-resource layout that Qt reads them from, and how long a
// sheet's pictures stay there.
#include "env/lumresourcebuffer.h"
#include "env/lumstylesheet.h"
#include "env/lumstylesheetresource.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <memory>

namespace {

using Files = QVector<LumResourceBuffer::File>;

QByteArray pngOf(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray contentAt(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The in-memory file that @p sheet names for its only picture.
QString pictureOf(const QString& sheet)
{
    static const QRegularExpression url(QStringLiteral("url\\(\"(:/lumknowledge/[^\"]+)\"\\)"));
    return url.match(sheet).captured(1);
}

// A registration of @p buffer under @p root for as long as it lives.
class Registered
{
public:
    Registered(const QByteArray& buffer, const QString& root)
        : m_buffer(buffer)
        , m_root(root)
        , m_ok(QResource::registerResource(reinterpret_cast<const uchar*>(m_buffer.constData()), m_root))
    { }
    ~Registered()
    {
        if (m_ok) {
            QResource::unregisterResource(reinterpret_cast<const uchar*>(m_buffer.constData()), m_root);
        }
    }
    Q_DISABLE_COPY(Registered)
    bool ok() const { return m_ok; }

private:
    const QByteArray m_buffer;
    const QString m_root;
    const bool m_ok;
};

} // namespace

Q_DECLARE_METATYPE(LumResourceBuffer::File)

class TestStyleSheetResource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameHash_data();
    void nameHash();
    void buffer_data();
    void buffer();
    void unusablePaths_data();
    void unusablePaths();
    void variantsBesidePicture();
    void picturesLiveWhileNamed();
};

void TestStyleSheetResource::nameHash_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("file name") << QStringLiteral("customer_service_pressed@2x.png");
    // Long enough for the high bits to fold back in.
    QTest::newRow("long name") << QString(300, QLatin1Char('z'));
    QTest::newRow("CJK and a space") << QStringLiteral("知识库 图.png");
}

void TestStyleSheetResource::nameHash()
{
    QFETCH(QString, name);
    // The hash QResource finds names by.
    QCOMPARE(LumResourceBuffer::nameHash(name), quint32(qt_hash(name)));
}

void TestStyleSheetResource::buffer_data()
{
    QTest::addColumn<Files>("files");

    QTest::newRow("one file") << Files { { QStringLiteral("x.png"), pngOf(2, 2, Qt::red) } };
    QTest::newRow("an empty file") << Files { { QStringLiteral("empty"), QByteArray() } };
    QTest::newRow("files in directories of their own")
        << Files { { QStringLiteral("0/header.png"), QByteArray("header") },
               { QStringLiteral("0/header@2x.png"), QByteArray("header at 2x") },
               { QStringLiteral("1/deep/er/knowledge_empty.png"), QByteArray("empty page") },
               { QStringLiteral("1/header.png"), QByteArray("another header") } };
    // QResource finds a name by a binary search on its hash: enough names that a wrong order is missed.
    Files many;
    for (int i = 0; i < 40; ++i) {
        many.append({ QStringLiteral("d/picture%1.png").arg(i * 7919 % 101), QByteArray::number(i) });
    }
    QTest::newRow("forty names in one directory") << many;
    // Two names of one hash: 'A' * 16 + 'Q' == 'B' * 16 + 'A'.
    QTest::newRow("names of the same hash") << Files { { QStringLiteral("AQ"), QByteArray("first") },
        { QStringLiteral("BA"), QByteArray("second") }, { QStringLiteral("AA"), QByteArray("third") } };
    QTest::newRow("names a sheet may give")
        << Files { { QStringLiteral("0/Kasse Überall (x86).png"), QByteArray("Latin") },
               { QStringLiteral("1/知识库.png"), QByteArray("CJK") },
               { QStringLiteral("2/O'Brien \"#2\";b.png"), QByteArray("quotes") } };
}

void TestStyleSheetResource::buffer()
{
    QFETCH(Files, files);

    const QByteArray buffer = LumResourceBuffer::build(files);
    QVERIFY(!buffer.isEmpty());
    static int rows = 0;
    const QString root = QStringLiteral("/lumtest/buffer/%1").arg(++rows);
    const Registered registered(buffer, root);
    QVERIFY(registered.ok());
    for (const LumResourceBuffer::File& file : qAsConst(files)) {
        const QString path = QLatin1Char(':') + root + QLatin1Char('/') + file.path;
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QCOMPARE(contentAt(path), file.bytes);
    }
    // Nothing else is there.
    QVERIFY(!QFile::exists(QLatin1Char(':') + root + QStringLiteral("/not-there.png")));
    QVERIFY(!QFile::exists(QLatin1Char(':') + root + QLatin1Char('/') + files.constFirst().path + QLatin1Char('x')));
}

void TestStyleSheetResource::unusablePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    QTest::newRow("leading slash") << QStringLiteral("/x.png");
    QTest::newRow("empty part") << QStringLiteral("a//x.png");
    QTest::newRow("dot") << QStringLiteral("a/./x.png");
    QTest::newRow("dot dot") << QStringLiteral("a/../x.png");
    QTest::newRow("through a file") << QStringLiteral("x.png/y.png");
    QTest::newRow("a directory's name") << QStringLiteral("a");
}

void TestStyleSheetResource::unusablePaths()
{
    QFETCH(QString, path);
    const Files files { { QStringLiteral("x.png"), QByteArray("x") }, { QStringLiteral("a/y.png"), QByteArray("y") },
        { path, QByteArray("z") } };
    QVERIFY(LumResourceBuffer::build(files).isEmpty());
}

void TestStyleSheetResource::variantsBesidePicture()
{
    const QByteArray oneX = pngOf(14, 14, Qt::red);
    const QByteArray twoX = pngOf(28, 28, Qt::blue);
    QString header;
    QString root;
    {
        LumStyleSheetResource resource;
        QVERIFY(resource.isEmpty());
        header = resource.add(QStringLiteral("header.png"), { { 1, oneX }, { 2, twoX } });
        const QString other = resource.add(QStringLiteral("header.png"), { { 1, twoX } });
        QVERIFY(!resource.isEmpty());
        QVERIFY(resource.registerFiles());
        root = resource.root();
        QVERIFY2(header.startsWith(QLatin1Char(':') + root + QLatin1Char('/')), qPrintable(header));
        QVERIFY(header.endsWith(QLatin1String("/header.png")));
        // Two pictures of one name, each with its own bytes.
        QVERIFY(other != header);
        QCOMPARE(contentAt(other), twoX);
        QCOMPARE(contentAt(header), oneX);
        // Where Qt looks for the 2x picture on a high-DPI screen.
        QCOMPARE(contentAt(QString(header).replace(QLatin1String(".png"), QLatin1String("@2x.png"))), twoX);
        QVERIFY(!QFile::exists(QString(header).replace(QLatin1String(".png"), QLatin1String("@3x.png"))));
        // And what it decodes there.
        QCOMPARE(QImage(header).size(), QSize(14, 14));

        LumStyleSheetResource next;
        QVERIFY(next.root() != root);
    }
    // Gone with the resource.
    QVERIFY(!QFile::exists(header));
}

void TestStyleSheetResource::picturesLiveWhileNamed()
{
    QTemporaryDir skin;
    QVERIFY(skin.isValid());
    QVERIFY(writeFile(skin.path() + QStringLiteral("/style_k.css"), "a{border-image:url($StyleName$/images/x.png)}"));
    const QString picture = skin.path() + QStringLiteral("/images/x.png");
    const QByteArray red = pngOf(3, 3, Qt::red);
    QVERIFY(writeFile(picture, red));

    QString heldSheet;
    auto holder = std::make_unique<QObject>();
    QVERIFY(loadStyleSheet(skin.path(), heldSheet, holder.get()));
    const QString held = pictureOf(heldSheet);
    QCOMPARE(contentAt(held), red);
    // The same files give the same resource.
    QString again;
    QVERIFY(loadStyleSheet(skin.path(), again));
    QCOMPARE(pictureOf(again), held);

    // Another picture: checked anew, into a resource of its own.
    const QByteArray blue = pngOf(4, 4, Qt::blue);
    QVERIFY(writeFile(picture, blue));
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A coarse file clock could give the rewrite the time the picture had.
    QVERIFY(file.setFileTime(QFileInfo(picture).lastModified().addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    QString newSheet;
    QVERIFY(loadStyleSheet(skin.path(), newSheet));
    const QString fresh = pictureOf(newSheet);
    QVERIFY(fresh != held);
    QCOMPARE(contentAt(fresh), blue);
    // The holder's sheet still names what it was checked with, and only until the holder goes.
    QCOMPARE(contentAt(held), red);
    holder.reset();
    QVERIFY(!QFile::exists(held));
    QCOMPARE(contentAt(fresh), blue);

    // Without a holder a resource stays until the pictures are checked anew.
    QVERIFY(QFile::remove(picture));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("left out a picture of the style sheet; missing: ") + QRegularExpression::escape(picture)));
    QString withoutPicture;
    QVERIFY(loadStyleSheet(skin.path(), withoutPicture));
    QCOMPARE(withoutPicture, QStringLiteral("a{border-image:none}"));
    QVERIFY(!QFile::exists(fresh));
}

QTEST_MAIN(TestStyleSheetResource)
#include "tst_stylesheetresource.moc"

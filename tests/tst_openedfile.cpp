// What a resource check reads is the file it opened: the opened-file check itself, and a file swapped between the
// look at its directory and the open, which is judged by what was opened and never read unchecked.
#include "env/lumdirectorylisting.h"
#include "env/lumresourcefile.h"
#include "file/lumopenedfile.h"
#include "testlog.h"
#include "testpictures.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What takes the file's place between the look at its directory and its open.
enum Fault
{
    Fifo,
    DevZero,
    Directory,
    OverCap, // a regular file one byte over the kind's cap
};

// A read that blocks on a FIFO is let go after this long, and the test fails: a check that does not block takes
// well under a millisecond.
constexpr int kFifoBoundMs = 5000;

// Once the bound has passed, opens the FIFO at @p path for writing, without blocking, until that succeeds, which
// lets a reader blocked in its open go on: a regression then fails the test rather than hanging it.
class FifoWatchdog
{
public:
    FifoWatchdog(const QString& path, int boundMs)
        : m_path(QFile::encodeName(path))
        , m_thread([this, boundMs] { watch(boundMs); })
    { }
    ~FifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Q_DISABLE_COPY(FifoWatchdog)

    bool fired() const { return m_fired; }

private:
    void watch(int boundMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return m_stop; })) {
            return;
        }
#ifdef Q_OS_UNIX
        // A FIFO opens for writing without blocking only while someone has it open for reading.
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_fired = true;
                ::close(fd);
                return;
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
        }
#endif
    }

    const QByteArray m_path;
    std::mutex m_mutex; // guards m_stop
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_fired { false };
    std::thread m_thread;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestOpenedFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openedFile_data();
    void openedFile();
#ifdef Q_OS_LINUX
    void grownWhileRead();
#endif
    void swappedBeforeOpen_data();
    void swappedBeforeOpen();
};

void TestOpenedFile::openedFile_data()
{
    QTest::addColumn<QString>("setUp"); // what is at the path: "<kind>" or "<kind>:<size>"
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("type"); // of the state read from the opened file

    constexpr qint64 kCap = 1000;
    const int read = LumOpenedFile::Read::Whole;
    const int regular = LumEntryState::RegularFile;
    QTest::newRow("regular file") << QStringLiteral("file:10") << kCap << read << regular;
    QTest::newRow("empty file") << QStringLiteral("file:0") << kCap << read << regular;
    QTest::newRow("file at the cap") << QStringLiteral("file:1000") << kCap << read << regular;
    QTest::newRow("file one byte over the cap")
        << QStringLiteral("file:1001") << kCap << int(LumOpenedFile::Read::OverCap) << regular;
    QTest::newRow("nothing") << QStringLiteral("missing") << kCap << int(LumOpenedFile::Read::Missing)
                             << int(LumEntryState::Missing);
    QTest::newRow("directory") << QStringLiteral("directory") << kCap << int(LumOpenedFile::Read::NotRegularFile)
                               << int(LumEntryState::Directory);
#ifdef Q_OS_UNIX
    // Links of the file system; Windows has none that a plain user can make (QFile::link() makes a shortcut).
    QTest::newRow("link to a regular file: followed") << QStringLiteral("link:10") << kCap << read << regular;
    QTest::newRow("link to nothing") << QStringLiteral("dangling") << kCap << int(LumOpenedFile::Read::Missing)
                                     << int(LumEntryState::Missing);
    QTest::newRow("FIFO: opened without blocking")
        << QStringLiteral("fifo") << kCap << int(LumOpenedFile::Read::NotRegularFile) << int(LumEntryState::Other);
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << kCap << int(LumOpenedFile::Read::NotRegularFile)
                                       << int(LumEntryState::Other);
#endif
}

void TestOpenedFile::openedFile()
{
    QFETCH(QString, setUp);
    QFETCH(qint64, cap);
    QFETCH(int, outcome);
    QFETCH(int, type);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/resource");
    const QString kind = setUp.section(QLatin1Char(':'), 0, 0);
    QByteArray content;
    for (int i = 0; i < setUp.section(QLatin1Char(':'), 1).toInt(); ++i) {
        content.append(char('a' + i % 26));
    }
    if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(path, content));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(writeFile(path + QStringLiteral(".target"), content));
        QVERIFY(QFile::link(path + QStringLiteral(".target"), path));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(path + QStringLiteral(".gone"), path));
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
    }

    LumOpenedFile::Read opened;
    {
        const FifoWatchdog watchdog(path, kFifoBoundMs);
        opened = LumOpenedFile::read(path, cap);
        QVERIFY2(!watchdog.fired(), "the open blocked on the FIFO until the watchdog wrote to it");
    }
    QCOMPARE(int(opened.outcome), outcome);
    QCOMPARE(int(opened.state.type), type);
    if (type == LumEntryState::RegularFile) {
        QCOMPARE(opened.state.size, qint64(content.size()));
    }
    QCOMPARE(opened.bytes, outcome == LumOpenedFile::Read::Whole ? content : QByteArray());
    // Made for the size, not for the cap: what is read may be kept for the life of the process.
    QVERIFY(opened.bytes.capacity() <= content.size() + 1);
}

#ifdef Q_OS_LINUX
void TestOpenedFile::grownWhileRead()
{
    // The kernel's files say they hold nothing and read as much as they hold then: a file that grew after its
    // open, as far as the check can tell. Read within the cap, or refused over it.
    const QString path = QStringLiteral("/proc/self/status");
    const LumOpenedFile::Read whole = LumOpenedFile::read(path, 1024 * 1024);
    QCOMPARE(int(whole.outcome), int(LumOpenedFile::Read::Whole));
    QCOMPARE(whole.state.size, qint64(0));
    QVERIFY(whole.bytes.startsWith("Name:"));
    const LumOpenedFile::Read over = LumOpenedFile::read(path, 16);
    QCOMPARE(int(over.outcome), int(LumOpenedFile::Read::GrewOverCap));
    QVERIFY(over.bytes.isEmpty());
}
#endif

void TestOpenedFile::swappedBeforeOpen_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("problem");

    // Each kind with the name its warnings give it.
    const struct
    {
        LumResourceFile::Kind kind;
        const char* name;
    } kinds[] = {
        { LumResourceFile::StyleSheet, "style sheet" },
        { LumResourceFile::Translation, "translation" },
        { LumResourceFile::Picture, "picture" },
    };
    for (const auto& entry : kinds) {
        const LumResourceFile::Kind kind = entry.kind;
        const QByteArray name(entry.name);
        const QString notRegular = QStringLiteral("not a regular file");
#ifdef Q_OS_UNIX
        // Windows has no FIFOs in its file system, and no /dev/zero to link to.
        QTest::addRow("%s: FIFO", name.constData()) << int(kind) << int(Fifo) << notRegular;
        QTest::addRow("%s: link to /dev/zero", name.constData()) << int(kind) << int(DevZero) << notRegular;
#endif
        QTest::addRow("%s: directory", name.constData()) << int(kind) << int(Directory) << notRegular;
        const qint64 cap = LumResourceFile::maxBytes(kind);
        QTest::addRow("%s: one byte over the cap", name.constData())
            << int(kind) << int(OverCap)
            << QStringLiteral("%1 bytes, over the %2-byte cap for a %3").arg(cap + 1).arg(cap).arg(QLatin1String(name));
    }
}

void TestOpenedFile::swappedBeforeOpen()
{
    QFETCH(int, kind);
    QFETCH(int, fault);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto resourceKind = LumResourceFile::Kind(kind);
    const QString name = resourceKind == LumResourceFile::StyleSheet ? QStringLiteral("style_k.css")
        : resourceKind == LumResourceFile::Translation               ? QStringLiteral("lumknowledge_zh.qm")
                                                                     : QStringLiteral("header.png");
    const QString path = dir.path() + QLatin1Char('/') + name;
    const QByteArray healthy
        = resourceKind == LumResourceFile::Picture ? TestPictures::tinyPng() : QByteArray("a{color:red}");
    QVERIFY(writeFile(path, healthy));

    LogCapture log;
    // While a snapshot lives, as through a panel's construction, each directory is listed once: its listing still
    // says what the file was when it is opened.
    const LumResourceFile::Snapshot snapshot;
    const LumDirectoryListing::Lookup listed = LumDirectoryListing::find(dir.path(), { name });
    QCOMPARE(listed.names.at(0).state.type, LumEntryState::RegularFile);
    QCOMPARE(listed.names.at(0).state.size, qint64(healthy.size()));

    QVERIFY(QFile::remove(path));
    switch (Fault(fault)) {
    case Fifo:
#ifdef Q_OS_UNIX
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
        break;
    case DevZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Directory:
        QVERIFY(QDir().mkpath(path));
        break;
    case OverCap: {
        // Sparse where the file system allows.
        QFile over(path);
        QVERIFY(over.open(QIODevice::WriteOnly) && over.write(healthy) == healthy.size());
        QVERIFY(over.resize(LumResourceFile::maxBytes(resourceKind) + 1));
        break;
    }
    }

    QByteArray bytes("untouched");
    bool read = true;
    {
        const FifoWatchdog watchdog(path, kFifoBoundMs);
        read = LumResourceFile::read(path, resourceKind, QStringLiteral("the tested resource"), bytes);
        QVERIFY2(!watchdog.fired(), "the read blocked on the FIFO until the watchdog wrote to it");
    }
    QVERIFY(!read);
    QCOMPARE(bytes, QByteArray("untouched"));
    const QVector<LogCapture::Line> lines = log.matching(QStringLiteral("left out"));
    QCOMPARE(lines.size(), 1);
    const QString line = lines.constFirst().text;
    QVERIFY2(line.contains(QStringLiteral("left out the tested resource; ") + problem + QStringLiteral(": ") + path),
        qPrintable(line));
}

QTEST_MAIN(TestOpenedFile)
#include "tst_openedfile.moc"

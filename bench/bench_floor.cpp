// The floor of a construction: a bare widget tree of the panel's shape (the same widgets, object names and
// style sheet, the two icons, a started QMovie and a started QThread), with none of the panel's checks,
// translations or requests. The construction rows are stated as ratios to it, measured in the same run.
#include "benchsupport.h"
#include "env/lumapppaths.h"
#include "env/lumskindirfill.h"

#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtGui/QIcon>
#include <QtGui/QMovie>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// A thread that waits until it is told to end, as the panel's worker waits for its first request.
class IdleThread : public QThread
{
public:
    using QThread::QThread;
    ~IdleThread() override
    {
        m_wake.release();
        wait();
    }

protected:
    void run() override { m_wake.acquire(); }

private:
    QSemaphore m_wake;
};

QLabel* label(const char* objectName, const QString& text, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setObjectName(QLatin1String(objectName));
    return result;
}

QPushButton* linkButton(const QString& text, const QString& iconFile, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("KnowledgeChangeBtn"));
    button->setIcon(QIcon(iconFile));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The panel's tree, built the plain way; the style sheet's text is given, as read once before.
std::unique_ptr<QWidget> makeBareTree(const QString& styleSheet)
{
    const QString images = appPaths().skinDir() + QStringLiteral("/images/");
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("KnowledgeWidget"));
    root->setFixedWidth(182);
    root->setStyleSheet(styleSheet);

    auto* header = new QHBoxLayout;
    header->addWidget(label("KnowledgeChangeLabel", QString(), root.get()));
    header->addWidget(label("KnowledgeLabel14_2", QStringLiteral("Knowledge Base"), root.get()));
    header->addStretch(0);
    header->addWidget(linkButton(QStringLiteral("Change"), images + QStringLiteral("change.png"), root.get()));
    auto* service = new QPushButton(root.get());
    service->setObjectName(QStringLiteral("KnowledgeGuaranteeBtn"));
    service->setGeometry(118, 406, 74, 74);

    auto* stack = new QStackedWidget(root.get());
    auto* loading = new QWidget(root.get());
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(label("KnowledgeImageLabel", QString(), loading));
    auto* movie = new QMovie(images + QStringLiteral("loading.gif"), QByteArray(), root.get());
    QLabel* animation = label("", QString(), loading);
    animation->setMovie(movie);
    movie->start();
    auto* loadingRow = new QHBoxLayout;
    loadingRow->addWidget(animation);
    loadingRow->addWidget(label("KnowledgeLabel12", QStringLiteral("Loading..."), loading));
    loadingColumn->addLayout(loadingRow);
    stack->addWidget(loading);

    auto* list = new QWidget(root.get());
    auto* listColumn = new QVBoxLayout(list);
    auto* entries = new QListWidget(list);
    entries->setObjectName(QStringLiteral("KnowledgeListWidget"));
    entries->setFixedSize(182, 12 * 28);
    entries->setGridSize(QSize(182, 28));
    entries->setFrameShape(QFrame::NoFrame);
    listColumn->addWidget(entries);
    listColumn->addWidget(linkButton(QStringLiteral("More"), images + QStringLiteral("more.png"), list));
    stack->addWidget(list);

    auto* empty = new QWidget(root.get());
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addWidget(label("KnowledgeImageLabel", QString(), empty));
    emptyColumn->addWidget(label("KnowledgeLabel12", QStringLiteral("The articles are lost"), empty));
    emptyColumn->addWidget(label("KnowledgeLabel12", QStringLiteral("Click Change to refresh"), empty));
    stack->addWidget(empty);

    auto* column = new QVBoxLayout(root.get());
    column->addLayout(header);
    column->addWidget(stack);
    column->addStretch(0);
    (new IdleThread(root.get()))->start();
    return root;
}

// The skin's sheet read the plain way, before the timing: none of the panel's checks, which would load Qt's image
// plug-ins for the bare tree before its first QMovie does.
bool readPlainStyleSheet(QString& styleSheet)
{
    QFile file(appPaths().skinDir() + QStringLiteral("/style_k.css"));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    styleSheet = fillSkinDir(QString::fromUtf8(file.readAll()), appPaths().skinDir());
    return true;
}

double timeOneBareTree(const QString& styleSheet)
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<QWidget> tree = makeBareTree(styleSheet);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tree.reset();
    Bench::flushEvents();
    return seconds;
}

void BM_BareTree(benchmark::State& state)
{
    QString styleSheet;
    if (!readPlainStyleSheet(styleSheet)) {
        state.SkipWithError("no style sheet in bin/Resources/skin");
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(timeOneBareTree(styleSheet));
    }
}

// The first bare tree of a process, beside BM_PanelConstructionCold: scripts/bench.sh runs it alone, several
// times, with the same host window first or without one.
void BM_BareTreeCold(benchmark::State& state)
{
    std::unique_ptr<QWidget> host;
    if (state.range(0) != 0) {
        host = Bench::showHostWindow();
    }
    QString styleSheet;
    if (!readPlainStyleSheet(styleSheet)) {
        state.SkipWithError("no style sheet in bin/Resources/skin");
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(timeOneBareTree(styleSheet));
    }
}

// The first bare tree of a process up to its first paint, beside BM_PanelShownCold: built, shown and drawn once,
// after the same host window.
void BM_BareTreeShownCold(benchmark::State& state)
{
    const std::unique_ptr<QWidget> host = Bench::showHostWindow();
    QString styleSheet;
    if (!readPlainStyleSheet(styleSheet)) {
        state.SkipWithError("no style sheet in bin/Resources/skin");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<QWidget> tree = makeBareTree(styleSheet);
        tree->show();
        tree->grab();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        tree.reset();
        Bench::flushEvents();
    }
}

} // namespace

BENCHMARK(BM_BareTreeShownCold)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTree)->UseManualTime()->Iterations(20)->Repetitions(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTreeCold)
    ->ArgName("host_shown_first")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

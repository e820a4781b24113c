// Keeps a long article list inside the panel: it takes its rows' full height only as far as the panel has room,
// and a title that gets the keyboard focus is scrolled into view and, when cut, shown whole in its tool tip.
#ifndef LUMARTICLELISTFIT_H
#define LUMARTICLELISTFIT_H

#include <QtCore/QObject>

class QAbstractButton;
class QListWidget;
class QWidget;

class LumArticleListFit : public QObject
{
    Q_OBJECT

public:
    /// Watches @p panel's size; @p list is its article list and @p more the button laid out below it.
    LumArticleListFit(QWidget* panel, QListWidget* list, QWidget* more);

    /// Sizes the list for its rows, 28 pixels each; past a full page only as tall as the panel has room for.
    void fit();
    /// Scrolls @p title's row into the list's view whenever @p title gets the focus, and shows a cut title whole.
    void watchTitle(QWidget* title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void showCutTitle(QAbstractButton* title);

    QWidget* m_panel;
    QListWidget* m_list;
    QWidget* m_more;
};

#endif

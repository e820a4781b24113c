// One row of the article list: a button that shows an article's title and opens the article.
#ifndef LUMLISTITEM_H
#define LUMLISTITEM_H

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class LumListItem : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 28;

    LumListItem(const QString& title, const QString& url, QWidget* parent);

private Q_SLOTS:
    void onBtnClicked();

private:
    QString m_url;
};

#endif

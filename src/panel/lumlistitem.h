// One row of the article list: a button that shows an article's title and opens the article.
#ifndef LUMLISTITEM_H
#define LUMLISTITEM_H

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QPushButton;

class LumListItem : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 28;

    LumListItem(const QString& title, const QString& url, QWidget* parent);

    /// Shows another article in this row: its title, elided to the row, and the link that a click opens.
    void setArticle(const QString& title, const QString& url);

private Q_SLOTS:
    void onBtnClicked();

private:
    QPushButton* m_button;
    QString m_url;
};

#endif

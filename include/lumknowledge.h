// The Knowledge Base side panel and the factory through which a host application creates it.
#ifndef LUMKNOWLEDGE_H
#define LUMKNOWLEDGE_H

#include "lumknowledge_export.h"

#include <QtCore/QScopedPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

class QListWidget;
class QMovie;
class QPushButton;
class QStackedWidget;
class LumKnowledgePrivate;

/**
 * A 182-pixel-wide panel that shows one page of help-article titles from the knowledge service.
 *
 * All network work runs on a worker thread owned by the panel; the host's GUI thread never waits for it.
 * Construct and destroy the panel on the GUI thread, after the QApplication exists.
 */
class LUMKNOWLEDGE_EXPORT LumKnowledge : public QWidget
{
    Q_OBJECT

public:
    /**
     * @param languageCode "zh" for Chinese, "en" for English; any other code gives the English texts
     * @param deviceId the host's device id
     * @param unused stored with the service parameters, not read
     * @param tenantCode the tenant, which also selects the request signing key
     * @param erp the employee account
     * @param thirdAppId the host application's id, also the knowledge category
     */
    LumKnowledge(QWidget* parent, const QString& languageCode, const QString& deviceId, const QString& unused,
        const QString& tenantCode, const QString& erp, const QString& thirdAppId);
    ~LumKnowledge() override;

protected:
    void setupUI();
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* initGifWidget();
    QWidget* initListWidget();
    QWidget* initEmptyWidget();
    void initStyle();
    void initLanguage(const QString& languageCode);
    void addListItem(const QString& title, const QString& url);
    void pageChange(int index);

    Q_DECLARE_PRIVATE(LumKnowledge)
    QScopedPointer<LumKnowledgePrivate> d_ptr;

    QStackedWidget* m_stackedWidget;
    QListWidget* m_listWidget;
    QPushButton* m_changeBtn;
    QPushButton* m_moreBtn;
    QMovie* m_loadingMovie;
    QString m_moreUrl;

private Q_SLOTS:
    void onMoreBtnClicked();
    void onGuaranteeBtnClicked();
    void onRefrushBtnClicked();
    void onRunFinished(const QVariant& var, const QString& moreUrl);
    void onPageArrived(const QVariant& var);
};

/**
 * Creates a knowledge panel. The six strings are, in order: language code, device id, a string that is
 * stored and not used, tenant code, employee account and application id. The caller (or @p parent) owns the
 * returned widget; when it returns, the panel is built and its first page has been requested.
 *
 * Returns nullptr, after one critical line in Qt's message log, when the process has no QApplication of the
 * Qt this library was built with: a host of the other Qt major version loads the other build of the library.
 */
LUMKNOWLEDGE_EXPORT QWidget* konwledgetWidget(QWidget* parent, const QString& s1, const QString& s2, const QString& s3,
    const QString& s4, const QString& s5, const QString& s6);

#endif

// The knowledge list query: the page of articles the panel shows, its request body, and the decoder of its reply.
#ifndef LUMKNOWLEDGELIST_H
#define LUMKNOWLEDGELIST_H

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

class LumSession;

/// One help article of a result page.
struct MSG_INFO
{
    QString title;
    QString urlLink;
};
Q_DECLARE_METATYPE(MSG_INFO)

// The articles of one page: the request asks for this many, and the panel's list is this many rows high.
constexpr int kPageSize = 12;
// How long a page request may take, the system's proxy look-up and every way to the service included.
constexpr int kRequestTimeoutSeconds = 30;
// A page holds twelve articles. A reply may hold more, and they are shown, up to this: one widget per entry, and
// Qt paints sibling widgets recursively, so tens of thousands would overflow the host's stack (1 MiB on Windows)
// and each costs the host's GUI thread time.
constexpr int kMaxArticles = 50;
// The list shows a title in one 180-pixel row and its tool tip in a few lines; the rest of a longer one is cut, so
// that a title of megabytes costs the GUI thread nothing when it is shown or hovered.
constexpr int kMaxTitleLength = 300;

/// Asks the service for page @p pageNum; true when a page with at least one article came back.
bool getListKnowledgeStore(
    QList<MSG_INFO>& list, int pageNum, int& pageCount, QString& moreUrl, LumSession* session = nullptr);
/// Decodes the content of a knowledge list reply; true when @p list holds at least one record afterwards. Takes
/// at most kMaxArticles records, each title made plain (plainTitle()).
bool parseKnowledgeList(const QString& content, QList<MSG_INFO>& list, int& pageCount, QString& moreUrl);
/// A title from the service as one plain line: control characters become blanks, bidirectional controls are
/// dropped (they would reorder the row), and it is cut to kMaxTitleLength characters.
QString plainTitle(const QString& title);
/// The request body of page @p pageNum for the given tenant and category.
QString knowledgeListBody(int pageNum, const QString& tenantCode, const QString& categoryCode);

#endif

// Builds the costliest replies within the cap from the library's own bounds, so that they follow the bounds.
#include "worstreplies.h"

#include "service/lumenvelope.h"
#include "service/lumknowledgelist.h"
#include "service/lumreplybody.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace Bench {

namespace {

constexpr char kHead[] = "{\"code\":0,\"message\":\"success\",\"content\":{\"pageCount\":1,"
                         "\"seeMoreUrl\":\"https://help.example.com/more\",\"list\":[";
constexpr char kTail[] = "]}}";
// The envelope, its content and the list are three levels of the bound already.
constexpr int kLevelsAboveTheEntries = 3;

// The values that jsonShape() counts in @p json: its arrays, objects and separators.
int countedValues(const QByteArray& json)
{
    int values = 0;
    for (const char c : json) {
        values += c == '[' || c == '{' || c == ',';
    }
    return values;
}

int roomForEntries()
{
    return LumResponseBody::kMaxReplyBytes - int(sizeof(kHead) - 1) - int(sizeof(kTail) - 1);
}

// How many entries of @p unit (joined by commas) stay within both the cap and the bound on values.
int entriesWithinBounds(const QByteArray& unit)
{
    const int bySize = (roomForEntries() + 1) / (unit.size() + 1);
    const int byValues = (kMaxJsonValues - countedValues(QByteArray(kHead) + kTail)) / (countedValues(unit) + 1);
    return qMin(bySize, byValues);
}

// kHead, then @p unit repeated (joined by commas) as long as the whole stays within the cap and the bound on
// values, then kTail.
QByteArray filled(const QByteArray& unit)
{
    const int count = entriesWithinBounds(unit);
    QByteArray list;
    list.reserve(count * (unit.size() + 1));
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            list.append(',');
        }
        list.append(unit);
    }
    return QByteArray(kHead) + list + QByteArray(kTail);
}

} // namespace

QByteArray worstReply(WorstReply kind)
{
    switch (kind) {
    case NestedToTheBound: {
        const int depth = kMaxJsonDepth - kLevelsAboveTheEntries;
        return filled(QByteArray(depth, '[') + QByteArray(depth, ']'));
    }
    case TinyListEntries:
        return filled(QByteArrayLiteral("0"));
    case TinyArticles: {
        // As many articles as the bound on values lets through, their titles long enough to fill the cap.
        const QByteArray empty = QByteArrayLiteral("{\"title\":\"\",\"urlLink\":\"\"}");
        const int count = entriesWithinBounds(empty);
        const int titleLength = qMax(0, (roomForEntries() + 1) / count - 1 - empty.size());
        return filled(QByteArrayLiteral("{\"title\":\"") + QByteArray(titleLength, 'x')
            + QByteArrayLiteral("\",\"urlLink\":\"\"}"));
    }
    case OneLongTitle: {
        const QByteArray before = QByteArrayLiteral("{\"title\":\"");
        const QByteArray after = QByteArrayLiteral("\",\"urlLink\":\"https://help.example.com/a/1\"}");
        const int room = LumResponseBody::kMaxReplyBytes - int(sizeof(kHead) - 1) - int(sizeof(kTail) - 1)
            - before.size() - after.size();
        return QByteArray(kHead) + before + QByteArray(room, 'x') + after + QByteArray(kTail);
    }
    case WorstReplyCount:
        break;
    }
    return QByteArray();
}

QString worstReplyName(WorstReply kind)
{
    switch (kind) {
    case NestedToTheBound:
        return QStringLiteral("arrays nested to the bound, as many as the bound on values lets through");
    case TinyListEntries:
        return QStringLiteral("tiny list entries (0), as many as the bound on values lets through");
    case TinyArticles:
        return QStringLiteral("articles to the bound on values, their titles filling 1 MiB");
    case OneLongTitle:
        return QStringLiteral("one title of 1 MiB");
    case WorstReplyCount:
        break;
    }
    return QString();
}

QByteArray worstPageReply()
{
    // Latin, CJK and Arabic need three fonts; '&' and markup are what the row and the tool tip must show plainly.
    const QString pattern = QStringLiteral("Q&A <b>till</b> 收银机密码重置 إعادة تعيين ");
    QString title;
    while (title.size() < kMaxTitleLength) {
        title += pattern;
    }
    title.truncate(kMaxTitleLength);
    QJsonArray list;
    for (int i = 0; i < kMaxArticles; ++i) {
        list.append(QJsonObject { { QStringLiteral("title"), title },
            { QStringLiteral("urlLink"), QStringLiteral("https://help.example.com/a/%1").arg(i) } });
    }
    const QJsonObject content { { QStringLiteral("pageCount"), 1 },
        { QStringLiteral("seeMoreUrl"), QStringLiteral("https://help.example.com/more") },
        { QStringLiteral("list"), list } };
    const QJsonObject envelope { { QStringLiteral("code"), 0 },
        { QStringLiteral("message"), QStringLiteral("success") }, { QStringLiteral("content"), content } };
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

} // namespace Bench

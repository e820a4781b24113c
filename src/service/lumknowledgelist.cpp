// The knowledge list query and the decoder of its reply.
#include "lumknowledgelist.h"

#include "log/lumlogtext.h"
#include "lumknowledgehttp.h"
#include "lumserviceparams.h"
#include "lumserviceurls.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {
constexpr char kListEndpoint[] = "rest/v1/knowledgeStore/getListKnowledgeStore";
} // namespace

QString knowledgeListBody(int pageNum, const QString& tenantCode, const QString& categoryCode)
{
    QJsonObject request;
    request.insert(QStringLiteral("pageNum"), pageNum);
    request.insert(QStringLiteral("pageSize"), kPageSize);
    request.insert(QStringLiteral("tenantCode"), tenantCode);
    request.insert(QStringLiteral("categoryCode"), categoryCode);
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

bool getListKnowledgeStore(QList<MSG_INFO>& list, int pageNum, int& pageCount, QString& moreUrl, LumSession* session)
{
    // One copy serves body and headers, so a panel built meanwhile cannot mix its strings into this request.
    const ServiceParams params = serviceParams();
    const QString body = knowledgeListBody(pageNum, params.tenantCode, params.thirdAppId);
    const QString url = knowledgeBaseUrl() + QLatin1String(kListEndpoint);
    QString content;
    const QStringList headers = buildRequestHeaders(params);
    if (LumKnowledgeHttp::sendbyHttpPost(url, body, content, headers, kRequestTimeoutSeconds, session) != 1) {
        return false;
    }
    return parseKnowledgeList(content, list, pageCount, moreUrl);
}

bool parseKnowledgeList(const QString& content, QList<MSG_INFO>& list, int& pageCount, QString& moreUrl)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (document.isNull() || error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("pageCount")) || !object.contains(QLatin1String("list"))) {
        return false;
    }
    pageCount = object.value(QLatin1String("pageCount")).toInt(0);
    moreUrl = object.value(QLatin1String("seeMoreUrl")).toString();
    const QJsonArray articles = object.value(QLatin1String("list")).toArray();
    for (const QJsonValue& value : articles) {
        if (list.size() >= kMaxArticles) {
            break;
        }
        const QJsonObject article = value.toObject();
        if (article.contains(QLatin1String("title")) && article.contains(QLatin1String("urlLink"))) {
            list.append({ plainTitle(article.value(QLatin1String("title")).toString()),
                article.value(QLatin1String("urlLink")).toString() });
        }
    }
    return !list.isEmpty();
}

QString plainTitle(const QString& title)
{
    QString plain;
    plain.reserve(qMin(title.size(), kMaxTitleLength + 1));
    for (const QChar c : title) {
        const char16_t code = c.unicode();
        // A title is shown in the direction of its own letters.
        if (isDirectionControl(code)) {
            continue;
        }
        if (plain.size() == kMaxTitleLength) {
            // Cut between whole characters: a surrogate pair stays together or goes together.
            if (plain.at(plain.size() - 1).isHighSurrogate()) {
                plain.chop(1);
            }
            plain.append(QChar(0x2026));
            break;
        }
        plain.append(isControlCharacter(code) ? QChar(QLatin1Char(' ')) : c);
    }
    return plain;
}

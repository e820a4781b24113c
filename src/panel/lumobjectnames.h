// The object names of the panel's widgets. The shipped style sheet and hosts' own sheets select by them, and hosts'
// UI automation finds the widgets by them: they never change.
#ifndef LUMOBJECTNAMES_H
#define LUMOBJECTNAMES_H

#include <QtCore/QLatin1String>

namespace LumObjectNames {

// Sized from the literal: QLatin1String's constructor from a pointer is constexpr only where strlen() is (gcc).
template<int N> constexpr QLatin1String literal(const char (&name)[N])
{
    return QLatin1String(name, N - 1);
}

inline constexpr QLatin1String kPanel = literal("KnowledgeWidget");
/// The header's book icon.
inline constexpr QLatin1String kHeaderIcon = literal("KnowledgeChangeLabel");
/// The header's title.
inline constexpr QLatin1String kHeaderTitle = literal("KnowledgeLabel14_2");
/// Change and More: one name, so one set of style sheet rules for the link look they share.
inline constexpr QLatin1String kLinkButton = literal("KnowledgeChangeBtn");
/// The customer-service button.
inline constexpr QLatin1String kServiceButton = literal("KnowledgeGuaranteeBtn");
/// The picture of the loading and the empty page.
inline constexpr QLatin1String kPagePicture = literal("KnowledgeImageLabel");
/// The texts of the loading and the empty page.
inline constexpr QLatin1String kPageText = literal("KnowledgeLabel12");
inline constexpr QLatin1String kArticleList = literal("KnowledgeListWidget");
/// The button of an article row, which shows the article's title.
inline constexpr QLatin1String kArticleTitle = literal("KnowledgeListItemBtn");

} // namespace LumObjectNames

#endif

// The panel's visible texts: the source texts that the translation files carry, marked for lupdate.
#ifndef LUMTEXTS_H
#define LUMTEXTS_H

#include <QtCore/QtGlobal>

namespace LumTexts {

// Every text of the panel is looked up under this context.
inline constexpr char kContext[] = "LumKnowledge";

inline constexpr char kTitle[] = QT_TRANSLATE_NOOP("LumKnowledge", "Knowledge Base");
inline constexpr char kChange[] = QT_TRANSLATE_NOOP("LumKnowledge", "Change");
inline constexpr char kMore[] = QT_TRANSLATE_NOOP("LumKnowledge", "More");
inline constexpr char kLoading[] = QT_TRANSLATE_NOOP("LumKnowledge", "Loading, please wait");
inline constexpr char kArticleLost[] = QT_TRANSLATE_NOOP("LumKnowledge", "Guide article is lost");
inline constexpr char kClickToRefresh[] = QT_TRANSLATE_NOOP("LumKnowledge", "Click change button to refresh");

// Names for screen readers and UI automation live in a context of their own, so that the panel's
// context keeps exactly its visible texts.
inline constexpr char kAccessibilityContext[] = "LumKnowledgeAccessibility";
inline constexpr char kCustomerService[] = QT_TRANSLATE_NOOP("LumKnowledgeAccessibility", "Customer service");
/// Said when a new page of titles is shown; %1 is how many it holds.
inline constexpr char kPageArticles[] = QT_TRANSLATE_NOOP("LumKnowledgeAccessibility", "Articles on this page: %1");

} // namespace LumTexts

#endif

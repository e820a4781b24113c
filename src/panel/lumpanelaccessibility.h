// What screen readers and UI automation see of the panel: a named region, the article titles as links in the
// list's items, and the page texts announced as the pages change.
#ifndef LUMPANELACCESSIBILITY_H
#define LUMPANELACCESSIBILITY_H

class QListWidget;
class QObject;
class QWidget;

/**
 * Registers, once per process, the accessible interfaces of the panel and its parts: the panel a Grouping (a region
 * screen readers name on entering it); the article list's children its rows (not Qt's empty, unactionable list
 * cells), each a ListItem named by its full title holding the title's link, whose press action opens the article
 * as a click does; the status messages a Notification (lumstatusannouncer.h). Removed again when the library is
 * unloaded.
 */
void installPanelAccessibility();

/**
 * Makes @p object's accessible interface the panel's own: Qt makes and keeps an object's interface at the first
 * accessible event about it, which may come while the widget is being built, before it has its object name.
 */
void refreshAccessibleInterface(QObject* object);

/**
 * Tells screen readers that @p statusText (the loading or the empty page's first text) is now shown, as the sighted
 * user sees the page change. Nothing is sent while the text is hidden, the panel being built or not shown.
 */
void announcePageText(QWidget* statusText);

#endif

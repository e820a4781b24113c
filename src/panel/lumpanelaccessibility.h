// What screen readers and UI automation see of the panel: the article titles as links of the list, and the page
// texts announced as the pages change.
#ifndef LUMPANELACCESSIBILITY_H
#define LUMPANELACCESSIBILITY_H

class QListWidget;
class QObject;
class QWidget;

/**
 * Registers, once per process, the accessible interfaces of the article list and its title buttons: the list's
 * children are the titles (not Qt's empty, unactionable list cells), each a link named by its full title whose
 * press action opens the article as a click does. Removed again when the library is unloaded.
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

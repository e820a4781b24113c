// How the panel's controls take the keyboard focus.
#ifndef LUMTABSTOP_H
#define LUMTABSTOP_H

#include <QtWidgets/QPushButton>

/**
 * Makes @p button a stop of the panel's Tab chain that Space, Enter and Return activate. Tab only: a click on
 * the side panel leaves the focus where the host had it, in its editor for example.
 */
inline void makeTabStop(QPushButton* button)
{
    button->setFocusPolicy(Qt::TabFocus);
    // Outside a dialog only an auto-default button answers Enter and Return. Inside one, it stands in for the
    // dialog's default button while it has the focus, so Enter activates what the user is on.
    button->setAutoDefault(true);
}

#endif

// Change and More: push buttons whose icons stay sharp on high-DPI screens in every Qt 5 host.
#ifndef LUMLINKBUTTON_H
#define LUMLINKBUTTON_H

#include <QtWidgets/QPushButton>

/**
 * A QPushButton that draws its icon from the icon's 2x picture where the screen has more than one device pixel
 * per pixel. Qt 6 always does; Qt 5 only when the host sets Qt::AA_UseHighDpiPixmaps, and otherwise enlarges the
 * 1x picture.
 */
class LumLinkButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

#endif

/*
 * Centres a window by its current size, so it must be sized before the call.
 */
#include "app/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void centreOnScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window.move(screen->availableGeometry().center() - window.rect().center());
}

/*
 * Filters the window's UpdateRequest events to space its paints by FrameMs. The first request
 * passes; an early one is swallowed and starts nextFrame_, whose timeout posts a new request
 * through the same filter.
 */
#include "app/PaintPace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

PaintPace::PaintPace(QWidget& window) : QObject(&window), window_(window)
{
    nextFrame_.setSingleShot(true);
    // Qt asks for no other paint while the one it asked for is held back here.
    connect(&nextFrame_, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(&window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
    window.installEventFilter(this);
}

bool PaintPace::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &window_ || event->type() != QEvent::UpdateRequest)
        return QObject::eventFilter(watched, event);
    // The paint already scheduled will cover this change too.
    if (nextFrame_.isActive())
        return true;
    if (!sincePaint_.isValid() || sincePaint_.elapsed() >= FrameMs) {
        sincePaint_.restart();
        return false;
    }
    nextFrame_.start(int(FrameMs - sincePaint_.elapsed()));
    return true;
}

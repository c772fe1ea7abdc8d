#pragma once
// A window that paints at most once a frame. A batch of small files changes the panes, the
// status bar and the progress many times between two frames; painting every change cost the
// walk more time than moving its files. What changed meanwhile is painted at the next frame.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class PaintPace : public QObject {
public:
    static constexpr int FrameMs = 16;

    explicit PaintPace(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    QElapsedTimer sincePaint_;
    QTimer nextFrame_;
};

/*
 * Polls the FTP component's byte counters on a timer and turns them into a percentage, a rate and
 * a remaining time in two status bar widgets. start() clears the measurement and runs the timer;
 * refresh() then works out what is wanted, and fit() compares that with the free width. Because
 * fit() also runs on every change of the status message, the widgets give way to a longer text
 * without waiting for the next tick.
 */
#include "app/TransferProgress.h"

#include "app/RateText.h"

#include "engine/NMFtp.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>

TransferProgress::TransferProgress(QStatusBar& bar, const TNMFTP& ftp, QObject* parent)
    : QObject(parent), ftp_(ftp), status_(bar), bar_(new QProgressBar(&bar)), rate_(new QLabel(&bar))
{
    bar_->setObjectName(QStringLiteral("TransferProgressBar"));
    bar_->setRange(0, 100);
    bar_->setFixedSize(100, 14);
    bar_->setAccessibleName(tr("Ход передачи"));
    rate_->setObjectName(QStringLiteral("TransferRate"));
    bar.addPermanentWidget(bar_);
    bar.addPermanentWidget(rate_);
    bar_->hide();
    rate_->hide();
    ticks_.setInterval(RedrawMs);
    connect(&ticks_, &QTimer::timeout, this, &TransferProgress::refresh);
    connect(&bar, &QStatusBar::messageChanged, this, &TransferProgress::fit);
}

// The data connection must exist by now: refresh() runs at once and stops the timer again when
// there is no DataSocket.
void TransferProgress::start()
{
    firstSeen_ = -1;
    lastShown_.invalidate();
    ticks_.start();
    refresh();
}

void TransferProgress::stop()
{
    ticks_.stop();
    wantBar_ = wantRate_ = false;
    fit();
}

void TransferProgress::fit()
{
    // Room the status bar keeps around its text and between its widgets.
    constexpr int Margins = 40;
    // Measured only when something is to be shown: between two files the status text changes
    // several times, and measuring it each time cost a batch of small files more than the bar.
    if (!wantBar_) {
        bar_->hide();
        rate_->hide();
        return;
    }
    const int text = status_.fontMetrics().horizontalAdvance(status_.currentMessage());
    int room = status_.width() - text - Margins;
    if (neighbour_ && neighbour_->isVisibleTo(&status_))
        room -= neighbour_->width() + 6;
    const auto place = [&room](QWidget& widget, bool wanted) {
        // Equal minimum and maximum widths mark a fixed-size widget, whose size hint does not
        // count. The bar is one: shown, it takes 100 + 6 pixels from the room left for the rate.
        const int fixed = widget.minimumWidth() == widget.maximumWidth() ? widget.minimumWidth() : -1;
        const int width = fixed >= 0 ? fixed : std::clamp(widget.sizeHint().width(), widget.minimumWidth(), widget.maximumWidth());
        const bool shown = wanted && room >= width;
        if (shown)
            room -= width + 6;
        widget.setVisible(shown);
    };
    place(*bar_, wantBar_);
    place(*rate_, wantRate_ && bar_->isVisibleTo(&status_));
}

bool TransferProgress::due()
{
    if (lastShown_.isValid() && lastShown_.elapsed() < RedrawMs)
        return false;
    lastShown_.start();
    return true;
}

std::int64_t TransferProgress::total() const
{
    const std::int64_t announced = ftp_.BytesTotal();
    return announced > 0 ? announced : expected_;
}

void TransferProgress::refresh()
{
    if (!ftp_.DataSocket) {
        stop();  // a transfer that failed ends without a word
        return;
    }
    const std::int64_t total = this->total();
    if (total <= 0) {
        wantBar_ = wantRate_ = false;
        fit();
        return;
    }
    const std::int64_t done = std::max(ftp_.BytesRecvd(), ftp_.BytesSent());
    // Bytes counted before this first look are left out of the rate, since the clock did not run
    // while they moved.
    if (firstSeen_ < 0) {
        firstSeen_ = done;
        clock_.start();
    }
    // 512 of 2048 bytes give 25; the clamp holds the bar at 100 when more arrives than was
    // expected.
    bar_->setValue(int(std::clamp<std::int64_t>(done * 100 / total, 0, 100)));
    wantBar_ = true;
    const double seconds = double(clock_.elapsed()) / 1000;
    const double rate = seconds > 0 ? double(done - firstSeen_) / seconds : 0;
    wantRate_ = rate > 0;
    if (wantRate_) {
        // Rounded to the nearest second: 700 bytes left at 250 a second are 2.8, shown as 3.
        const auto left = std::int64_t(double(std::max<std::int64_t>(total - done, 0)) / rate + 0.5);
        rate_->setText(tr("%1, осталось %2").arg(rateText(rate), durationText(left)));
    }
    fit();
}

#pragma once
// Beside the status text while a file moves: how much of it has moved, how fast, and how long
// the rest will take. Redrawn at most ten times a second, so progress never holds up a transfer.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

class QLabel;
class QProgressBar;
class QStatusBar;
class TNMFTP;

class TransferProgress : public QObject {
    Q_OBJECT

public:
    static constexpr int RedrawMs = 100;

    TransferProgress(QStatusBar& bar, const TNMFTP& ftp, QObject* parent);

    // A data transfer has begun, or has ended.
    void start();
    void stop();
    // Whether a chunk's progress text is to be shown: the first of a transfer, then one each
    // RedrawMs at the most, since the status bar repaints at once for every new text.
    bool due();
    // The size to show a transfer against where the server announces none (the listed size);
    // 0 for none.
    void expect(std::int64_t bytes) { expected_ = bytes; }
    // The size of the transfer under way: the announced one, else the expected one.
    std::int64_t total() const;

    // Another widget of the status bar, whose room the bar and the rate leave it while it shows.
    void shareWith(const QWidget& neighbour) { neighbour_ = &neighbour; }

    QProgressBar* bar() const { return bar_; }
    QLabel* rate() const { return rate_; }

private:
    void refresh();
    // Shows what refresh wants shown as far as the status text leaves room: the text comes
    // first, then the bar, then the rate.
    void fit();

    const TNMFTP& ftp_;
    QStatusBar& status_;
    bool wantBar_ = false;
    bool wantRate_ = false;
    QProgressBar* bar_;
    QLabel* rate_;
    const QWidget* neighbour_ = nullptr;
    QTimer ticks_;
    QElapsedTimer clock_;
    QElapsedTimer lastShown_;
    std::int64_t firstSeen_ = -1;
    std::int64_t expected_ = 0;  // bytes moved when the size was first known
};

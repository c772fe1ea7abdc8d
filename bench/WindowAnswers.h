/*
 * Measures delay through Qt's ordinary event queue. The poster thread sends Stamp events that
 * carry their posting time, and event(), on the thread this object lives in, takes the difference
 * when it handles them. The poster touches neither measuring nor waitsMs, so only posting_ is
 * shared between the threads. Posting begins with construction and lasts until stop().
 */
#pragma once
// How long the window keeps an event waiting: another thread posts a stamped event every 5 ms,
// and each one's wait from posting to handling is kept while measuring.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class WindowAnswers : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    WindowAnswers()
        : poster_([this] {
              while (posting_) {
                  // The queue takes ownership of the event and deletes it; postEvent may be called
                  // from another thread.
                  QCoreApplication::postEvent(this, new Stamp(Clock::now()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~WindowAnswers() override { stop(); }
    WindowAnswers(const WindowAnswers&) = delete;
    WindowAnswers& operator=(const WindowAnswers&) = delete;

    // May be called again: once joined, the thread is no longer joinable. The destructor relies on
    // this, as destroying a running std::thread ends the program.
    void stop()
    {
        posting_ = false;
        if (poster_.joinable())
            poster_.join();
    }

    bool measuring = false;
    std::vector<double> waitsMs;

    double medianMs()
    {
        std::sort(waitsMs.begin(), waitsMs.end());
        // An even count gives the upper of the middle two: for 1, 2, 3 and 10 it is index 2, so 3.
        return waitsMs.empty() ? 0 : waitsMs[waitsMs.size() / 2];
    }
    double worstMs() const { return waitsMs.empty() ? 0 : *std::max_element(waitsMs.begin(), waitsMs.end()); }

    bool event(QEvent* e) override
    {
        if (e->type() != Stamp::kind)
            return QObject::event(e);
        if (measuring)
            waitsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Stamp*>(e)->posted).count());
        return true;
    }

private:
    class Stamp : public QEvent {
    public:
        static constexpr Type kind = Type(QEvent::User + 12);
        explicit Stamp(Clock::time_point at) : QEvent(kind), posted(at) {}
        Clock::time_point posted;
    };

    // Declared before poster_, since members are built in that order and the new thread reads it
    // at once.
    std::atomic<bool> posting_{true};
    std::thread poster_;
};

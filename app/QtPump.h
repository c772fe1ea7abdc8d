#pragma once
// The bridge between Qt's event loop and the engine's message pump. While Qt's loop is idle a
// socket notifier on the engine's descriptor runs its messages. An engine wait blocks in Qt's
// loop, which watches that descriptor too, so the window repaints and takes clicks while the
// engine waits, and a wait with nothing happening wakes nobody.
#include "platform/MessageQueue.h"

#include <memory>

class QSocketNotifier;

class QtPump {
public:
    QtPump();
    ~QtPump();
    QtPump(const QtPump&) = delete;
    QtPump& operator=(const QtPump&) = delete;

    // True while an engine operation is waiting (and so runs the event being handled).
    static bool insideEngineWait();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    platform::Pump previousPump_;
    platform::Waiter previousWaiter_;
};

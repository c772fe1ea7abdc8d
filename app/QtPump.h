#pragma once
// The bridge between Qt's event loop and the engine's message pump. While Qt's loop is idle a
// socket notifier on the engine's descriptor runs its messages; while an engine operation
// waits, its pump blocks in Qt's loop (which watches that descriptor too), so the window
// repaints and takes clicks and an idle wait wakes nobody.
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
    platform::Pump previous_;
};

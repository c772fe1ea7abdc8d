#include "app/QtPump.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

namespace {

int waitDepth = 0;

// The engine's wait step is "block, then pump". The blocking is left to the pump, because a
// user command that Qt dispatches must run inside the engine's pump, where the engine can
// tell that another operation is still waiting.
constexpr int noWait = 0;
int requestedWait = noWait;  // ms the next pump may block; -1 for no limit

void requestWait(int ms) { requestedWait = ms; }

void pumpThroughQt()
{
    struct Depth {
        Depth() { ++waitDepth; }
        ~Depth() { --waitDepth; }
    } inside;
    const int ms = std::exchange(requestedWait, noWait);
    if (ms == noWait) {
        QCoreApplication::processEvents();
    } else {
        // Returns once anything happened: a Qt event, the engine's descriptor through the
        // notifier, or the bound.
        QTimer bound;
        bound.setSingleShot(true);
        if (ms > 0)
            bound.start(ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    platform::processMessages();
}

}  // namespace

QtPump::QtPump()
    : notifier_(std::make_unique<QSocketNotifier>(platform::notifyFd(), QSocketNotifier::Read)),
      previousPump_(platform::setPump(pumpThroughQt)),
      previousWaiter_(platform::setWaiter(requestWait))
{
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { platform::processMessages(); });
}

QtPump::~QtPump()
{
    platform::setWaiter(std::move(previousWaiter_));
    platform::setPump(std::move(previousPump_));
}

bool QtPump::insideEngineWait() { return waitDepth > 0; }

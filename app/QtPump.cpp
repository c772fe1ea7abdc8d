#include "app/QtPump.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

int waitDepth = 0;

void pumpThroughQt()
{
    struct Depth {
        Depth() { ++waitDepth; }
        ~Depth() { --waitDepth; }
    } inside;
    // Returns once anything happened: a Qt event, or the engine's descriptor through the notifier.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    platform::processMessages();
}

}  // namespace

QtPump::QtPump()
    : notifier_(std::make_unique<QSocketNotifier>(platform::notifyFd(), QSocketNotifier::Read)),
      previous_(platform::setPump(pumpThroughQt))
{
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { platform::processMessages(); });
}

QtPump::~QtPump() { platform::setPump(std::move(previous_)); }

bool QtPump::insideEngineWait() { return waitDepth > 0; }

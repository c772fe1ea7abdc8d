/*
 * Delivers timer ticks to a handler through a message target of its own. Each setter that changes
 * the state goes through UpdateTimer, and WndProc turns WM_TIMER into Timer.
 */
#include "engine/Psock.h"

#include "platform/ApplicationErrors.h"

TThreadTimer::TThreadTimer(TComponent* Owner) : TComponent(Owner)
{
    window_ = platform::createTarget([this](const platform::Message& m) { WndProc(m); });
}

TThreadTimer::~TThreadTimer()
{
    Destroying();
    // Disabled first, so that UpdateTimer only kills the timer before its target goes.
    enabled_ = false;
    UpdateTimer();
    platform::destroyTarget(window_);
}

void TThreadTimer::SetEnabled(bool value)
{
    if (value != enabled_) {
        enabled_ = value;
        UpdateTimer();
    }
}

void TThreadTimer::SetInterval(std::uint32_t value)
{
    if (value != interval_) {
        interval_ = value;
        UpdateTimer();
    }
}

void TThreadTimer::SetOnTimer(TNotifyEvent handler)
{
    onTimer_ = std::move(handler);
    UpdateTimer();
}

void TThreadTimer::UpdateTimer()
{
    // The old timer always goes first; a new one starts only with an interval, a handler and
    // enabled set.
    platform::killTimer(window_, 1);
    if (interval_ != 0 && enabled_ && onTimer_ && !platform::setTimer(window_, 1, interval_))
        throw Exception("No Timer");
}

void TThreadTimer::Timer()
{
    if (onTimer_)
        onTimer_(this);
}

void TThreadTimer::WndProc(const platform::Message& message)
{
    if (message.msg != platform::WM_TIMER)
        return;
    // An exception from the handler is shown here and does not reach the message loop.
    try {
        Timer();
    } catch (const std::exception& e) {
        platform::showException(e);
    }
}

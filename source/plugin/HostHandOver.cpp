#include "HostHandOver.h"

#include <chrono>

namespace zendl
{

namespace
{
constexpr int handOverHz = 30;
// Learning and the file check, when no window serves them.
constexpr int messageTickMs = 250;
// The window has stopped serving the hand-over when it has not called for this long.
constexpr double windowStoppedMs = 200.0;
// A controller's gesture ends when it has not moved for this long: a host records one automation
// pass per turn of the knob, not one per message.
constexpr double gestureIdleMs = 200.0;

double clockMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

class HostHandOver::MessageClock final : public juce::Timer
{
public:
    explicit MessageClock(HostHandOver& owner) : handOver(&owner) {}

    // Any thread. When it returns no tick is under way and none will reach the hand-over.
    void cutLoose()
    {
        stopTimer();
        const std::lock_guard<std::mutex> guard(lock);
        handOver = nullptr;
    }

private:
    void timerCallback() override
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (handOver != nullptr)
            handOver->messageTick();
    }

    std::mutex lock;
    HostHandOver* handOver; // guarded by lock
};

HostHandOver::HostHandOver(ControllerOverrides& overrides) noexcept : controllers(overrides) {}

HostHandOver::~HostHandOver()
{
    stop();
}

void HostHandOver::start(const Parameters& parameters, const RawValues& raw, std::function<void(double)> messageWork)
{
    parameterObjects = parameters;
    rawValues = raw;
    messageThreadWork = std::move(messageWork);
    messageClock = std::make_shared<MessageClock>(*this);
    messageClock->startTimer(messageTickMs);
}

void HostHandOver::startHandOverThread()
{
    if (!handOverThread.joinable())
        handOverThread = std::thread([this] { runHandOver(); });
}

void HostHandOver::stop()
{
    if (handOverThread.joinable())
    {
        {
            const std::lock_guard<std::mutex> guard(handOverWakeLock);
            handOverStop = true;
        }
        handOverWake.notify_all();
        handOverThread.join();
    }

    if (messageClock != nullptr)
    {
        messageClock->cutLoose();
        // JUCE's timer thread may hold the clock for a moment after taking it off its list, so it goes
        // on the message thread, after any tick already queued there.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages != nullptr && !messages->isThisTheMessageThread())
            juce::MessageManager::callAsync([clock = std::move(messageClock)] {});
        messageClock.reset();
    }

    endOpenGestures();
}

bool HostHandOver::windowServing(double now) const noexcept
{
    const double served = windowServedMs.load();
    return now - served < windowStoppedMs && now >= served;
}

void HostHandOver::runHandOver()
{
    std::unique_lock<std::mutex> wake(handOverWakeLock);
    while (!handOverWake.wait_for(wake, std::chrono::milliseconds(1000 / handOverHz), [this] { return handOverStop; }))
    {
        wake.unlock();
        const double now = clockMs();
        if (!windowServing(now))
        {
            const std::lock_guard<std::mutex> guard(handOverLock);
            handToHost(now);
        }
        wake.lock();
    }
}

void HostHandOver::messageTick()
{
    const double now = clockMs();
    if (windowServing(now))
        return;
    // Without a hand-over thread of its own (an instance made directly), the message thread hands over.
    if (!handOverThread.joinable())
    {
        const std::lock_guard<std::mutex> guard(handOverLock);
        handToHost(now);
    }
    if (messageThreadWork)
        messageThreadWork(now);
}

void HostHandOver::serviceControllers(double now)
{
    {
        const std::lock_guard<std::mutex> guard(handOverLock);
        handToHost(now);
    }
    if (messageThreadWork)
        messageThreadWork(now);
}

void HostHandOver::serviceControllersForWindow(double now)
{
    windowServedMs.store(clockMs());
    serviceControllers(now);
}

void HostHandOver::windowStoppedServing()
{
    windowServedMs.store(-1.0e9);
    endOpenGestures();
}

void HostHandOver::cancelControllerValues()
{
    const std::lock_guard<std::mutex> guard(handOverLock);
    controllers.cancel();
}

void HostHandOver::endOpenGestures()
{
    const std::lock_guard<std::mutex> guard(handOverLock);
    for (size_t i = 0; i < gestureOpen.size(); ++i)
        if (gestureOpen[i])
        {
            gestureOpen[i] = false;
            parameterObjects[i]->endChangeGesture();
        }
}

void HostHandOver::handToHost(double nowMs)
{
    controllers.handOver(
        [this, nowMs](int p, float value)
        {
            const auto i = (size_t) p;
            auto* parameter = parameterObjects[i];
            handing = true;
            if (!gestureOpen[i])
                parameter->beginChangeGesture();
            gestureOpen[i] = true;
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
            handing = false;
            lastMoveMs[i] = nowMs;
            return rawValues[i]->load(std::memory_order_relaxed);
        });

    for (size_t i = 0; i < gestureOpen.size(); ++i)
        if (gestureOpen[i] && (nowMs - lastMoveMs[i] >= gestureIdleMs || nowMs < lastMoveMs[i]))
        {
            gestureOpen[i] = false;
            parameterObjects[i]->endChangeGesture();
        }
}

} // namespace zendl

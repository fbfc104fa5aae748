// SPDX-License-Identifier: MIT
#include "platform/beside.h"

#include <QCoreApplication>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace beside {

namespace {

/// The work counted, and whether results may still be posted: once ShutDown has run, the
/// application they would be posted to may be gone.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool open = true;
};

Registry& Works()
{
    // Never destroyed: work still running when the process ends may reach it.
    static auto* registry = new Registry;
    return *registry;
}

}  // namespace

void Context::Post(std::function<void()> call) const
{
    Registry& works = Works();
    // Held while posting: ShutDown cannot close the door, nor the application go, meanwhile.
    const std::lock_guard lock(works.mutex);
    QCoreApplication* application = QCoreApplication::instance();
    if (!works.open || application == nullptr || m_state->dropped.load()) {
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [state = m_state, call = std::move(call)] {
            if (!state->dropped.load() && state->receiver) {
                call();
            }
        },
        Qt::QueuedConnection);
}

void Task::Cancel()
{
    if (m_state) {
        m_state->cancel.store(true);
    }
}

void Task::Drop()
{
    if (m_state) {
        m_state->dropped.store(true);
        m_state->cancel.store(true);
        m_state.reset();
    }
}

bool Task::Pending() const
{
    return m_state && !m_state->ended.load() && !m_state->dropped.load();
}

Mailbox::Mailbox(QObject* receiver)
    : m_state([receiver] {
          auto state = std::make_shared<State>();
          state->receiver = receiver;
          return state;
      }()),
      m_context(m_state)
{
}

Mailbox::~Mailbox()
{
    m_state->dropped.store(true);
}

namespace detail {

void Start(std::function<void()> body)
{
    Registry& works = Works();
    {
        const std::lock_guard lock(works.mutex);
        ++works.running;
    }
    std::thread([body = std::move(body)]() mutable {
        body();
        body = nullptr;  // what the work held goes before it counts as ended
        Registry& registry = Works();
        const std::lock_guard lock(registry.mutex);
        --registry.running;
        registry.ended.notify_all();
    }).detach();
}

}  // namespace detail

bool ShutDown(std::chrono::milliseconds limit)
{
    Registry& works = Works();
    std::unique_lock lock(works.mutex);
    works.open = false;
    return works.ended.wait_for(lock, limit, [&works] { return works.running == 0; });
}

int Running()
{
    Registry& works = Works();
    const std::lock_guard lock(works.mutex);
    return works.running;
}

}  // namespace beside

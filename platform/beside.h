// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

/// Work beside the window: each piece runs on a thread of its own and hands its result to the
/// thread of the object that asked for it, and nobody ever waits for it. Cancelling a piece
/// sets its flag (the work polls it, aborts what it waits on and ends soon) and its result
/// still arrives; dropping it (or its receiver going) also throws the result away, at once.
/// At exit, ShutDown gives what still runs a short while and then lets it go.
namespace beside {

/// What a piece of work shares with the one who asked for it.
struct State {
    std::atomic<bool> cancel{false};
    std::atomic<bool> dropped{false};
    std::atomic<bool> ended{false};
    QPointer<QObject> receiver;  ///< read on the receiver's thread only
};

/// What the work is handed: its cancel flag, and a way to tell the receiver on the way.
class Context {
public:
    explicit Context(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    bool Cancelled() const { return m_state->cancel.load(); }
    const std::atomic<bool>& CancelFlag() const { return m_state->cancel; }
    /// Runs call on the receiver's thread, unless the work is dropped or its receiver gone
    /// by then.
    void Post(std::function<void()> call) const;

private:
    std::shared_ptr<State> m_state;
};

/// The asker's handle: dropping it drops the work.
class Task {
public:
    Task() = default;
    explicit Task(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept
    {
        Drop();
        m_state = std::move(other.m_state);
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Drop(); }

    /// Asks the work to stop; its result still arrives.
    void Cancel();
    /// Asks the work to stop and throws its result away.
    void Drop();
    /// Whether there is work and its result has not arrived (nor been dropped).
    bool Pending() const;

private:
    std::shared_ptr<State> m_state;
};

/// Posts from a thread that serves many (an engine of its own, not one piece of work) to the
/// receiver's thread while the mailbox lives; a post after that, or after the receiver went,
/// is dropped.
class Mailbox {
public:
    explicit Mailbox(QObject* receiver);
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    void Post(std::function<void()> call) const { m_context.Post(std::move(call)); }

private:
    std::shared_ptr<State> m_state;
    Context m_context;
};

namespace detail {
/// Starts body on a thread of its own, counted until it ends.
void Start(std::function<void()> body);
}  // namespace detail

/// Runs work(context) beside the window and then done(result) on receiver's thread.
template <typename Work, typename Done>
Task Run(QObject* receiver, Work work, Done done)
{
    auto state = std::make_shared<State>();
    state->receiver = receiver;
    detail::Start([state, work = std::move(work), done = std::move(done)]() mutable {
        const Context context(state);
        using Result = std::invoke_result_t<Work&, const Context&>;
        if constexpr (std::is_void_v<Result>) {
            work(context);
            context.Post([state, done = std::move(done)]() mutable {
                state->ended.store(true);
                done();
            });
        } else {
            auto result = std::make_shared<Result>(work(context));
            context.Post([state, result, done = std::move(done)]() mutable {
                state->ended.store(true);
                done(std::move(*result));
            });
        }
    });
    return Task(std::move(state));
}

/// Called once the windows are gone: waits at most limit for the work still running to end.
/// False when some still runs; its results are dropped either way, and the process may end
/// without it.
bool ShutDown(std::chrono::milliseconds limit);

/// How many pieces of work run now (for tests).
int Running();

}  // namespace beside

#pragma once

// How controllers run coroutines. Two rules keep a failure or a destroyed controller from going
// unnoticed or doing harm:
// - a task nobody awaits is started through launch(), which logs what escapes it;
// - a controller awaits anything that completes from outside itself (a link result, a timer, a
//   helper task) bound to itself, so that its coroutine is never resumed once it is gone. Such a
//   coroutine stays suspended for good: the statements after the co_await, the scope guards
//   around it and the destructors of its locals never run, and its frame (with what it holds) is
//   never freed. That costs a little memory only for the operations that were in flight when the
//   controller was destroyed, which in practice happens once, at shutdown; running any of that
//   code against a destroyed object would be far worse.

#include <QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace kivo {

namespace detail {

// Logs "<what> failed: <reason>" for the exception in `error`.
void logFailure(const QLoggingCategory &category, const char *what, std::exception_ptr error);
// Leaves a coroutine suspended for good because the object it would resume into is gone.
void abandon(std::coroutine_handle<> waiter) noexcept;
// Resumes `waiter`, or abandons it when `context` has been destroyed.
void resumeWithin(std::coroutine_handle<> waiter, const QPointer<const QObject> &context);

template <typename T> QCoro::Task<> logged(QCoro::Task<T> task, const QLoggingCategory &category, const char *what)
{
    try {
        co_await task;
    } catch (...) {
        logFailure(category, what, std::current_exception());
    }
}

} // namespace detail

// Starts a task nobody awaits; an exception escaping it is logged once under `category` as "<what> failed: <reason>".
// Both must outlive the task: a logging category's own object and a string literal.
void launch(QCoro::Task<> task, const QLoggingCategory &category, const char *what);

// The same for a task whose value nobody wants.
template <typename T>
requires(!std::is_void_v<T>) void launch(QCoro::Task<T> task, const QLoggingCategory &category, const char *what)
{
    detail::logged(std::move(task), category, what);
}

// Awaits `task` on behalf of `context`: the awaiting coroutine gets the task's value (or its
// exception) while `context` lives, and is abandoned (see above) when the task ends after
// `context` was destroyed. The task itself always runs to its end.
template <typename T> class BoundTask {
public:
    BoundTask(const QObject *context, QCoro::Task<T> &&task)
        : m_context(context), m_task(std::move(task)), m_state(std::make_shared<State>())
    { }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->waiter = waiter;
        relay(std::move(m_task), m_context, m_state);
        // A task that finished at once was not relayed: the awaiting coroutine just carries on.
        if (m_state->done)
            return false;
        m_state->suspended = true;
        return true;
    }

    T await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    struct Empty { };
    struct State {
        std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool done = false;
        bool suspended = false;
    };

    static QCoro::Task<> relay(QCoro::Task<T> task, QPointer<const QObject> context, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace();
            } else {
                state->value = co_await task;
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (state->suspended)
            detail::resumeWithin(state->waiter, context);
    }

    QPointer<const QObject> m_context;
    QCoro::Task<T> m_task;
    std::shared_ptr<State> m_state;
};

template <typename T> BoundTask<T> within(const QObject *context, QCoro::Task<T> &&task)
{
    return BoundTask<T>(context, std::move(task));
}

} // namespace kivo

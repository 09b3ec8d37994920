#include "Tasks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kivo {

namespace detail {

void logFailure(const QLoggingCategory &category, const char *what, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qCWarning(category, "%s failed: %s", what, e.what());
    } catch (...) {
        qCWarning(category, "%s failed: an unknown exception", what);
    }
}

void abandon([[maybe_unused]] std::coroutine_handle<> waiter) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    // The frame is left behind on purpose (see Tasks.h); the leak checker is told so, and still
    // reports every frame that is lost by mistake.
    __lsan_ignore_object(waiter.address());
#endif
}

void resumeWithin(std::coroutine_handle<> waiter, const QPointer<const QObject> &context)
{
    if (!context)
        abandon(waiter);
    else
        waiter.resume();
}

} // namespace detail

void launch(QCoro::Task<> task, const QLoggingCategory &category, const char *what)
{
    detail::logged(std::move(task), category, what);
}

} // namespace kivo

/*
 * Ties a stream's life to its handle: destroying or overwriting the handle cancels the stream,
 * while a moved-from handle holds no control and does nothing.
 */
#include "StreamControl.h"
#include "kivo/native/NativeLink.h"

namespace kivo::native {

StreamHandle::StreamHandle(std::shared_ptr<detail::StreamControl> control) : control_(std::move(control)) { }

StreamHandle::StreamHandle(StreamHandle &&other) noexcept = default;

StreamHandle &StreamHandle::operator=(StreamHandle &&other) noexcept
{
    if (this != &other) {
        // Otherwise the replaced stream would run on uncancelled.
        cancel();
        control_ = std::move(other.control_);
    }
    return *this;
}

StreamHandle::~StreamHandle() { cancel(); }

void StreamHandle::cancel()
{
    if (control_)
        control_->cancel();
}

bool StreamHandle::active() const { return control_ && !control_->isClosed(); }

} // namespace kivo::native

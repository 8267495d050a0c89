/*
 * Opens a pile of layers bottom up through repeated calls, each resuming at the layer currently on
 * top.
 */
#include "core/http/stacked_connection.h"

namespace http {

Readiness StackedConnection::Open() {
    for (;;) {
        const Readiness next = top_->Open();
        if (next != Readiness::None) return next;
        bottomOpen_ = true;
        if (stacked_ == layers_.size()) return Readiness::None;
        top_ = layers_[stacked_++](std::move(top_));
    }
}

} // namespace http

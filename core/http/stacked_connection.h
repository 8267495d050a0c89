#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/http/connection.h"

namespace http {

// The whole stack of one connection behind one Open: the bottom (TCP) first, then each layer put over the
// one below once that is open (TLS, a proxy's tunnel), for a caller that takes every step and every wait
// itself, such as a download in parts over several connections at once.
class StackedConnection final : public Connection {
public:
    using Layer = std::function<std::unique_ptr<Connection>(std::unique_ptr<Connection> below)>;

    StackedConnection(std::unique_ptr<Connection> bottom, std::vector<Layer> layers)
        : top_(std::move(bottom)), layers_(std::move(layers)) {}

    Readiness Open() override;
    std::ptrdiff_t Write(const char* data, std::size_t size) override { return top_->Write(data, size); }
    std::ptrdiff_t Read(char* buffer, std::size_t size) override { return top_->Read(buffer, size); }
    bool Wait(Readiness what, int milliseconds) override { return top_->Wait(what, milliseconds); }
    WaitTarget Target(Readiness what) override { return top_->Target(what); }
    bool Stale() override { return top_->Stale(); }
    void Abort() noexcept override { top_->Abort(); }
    bool Truncated() const override { return top_->Truncated(); }
    // Whether the bottom is still being opened (its steps have the connect limit; the others the read limit).
    bool Connecting() const noexcept { return stacked_ == 0 && !bottomOpen_; }

private:
    std::unique_ptr<Connection> top_;
    std::vector<Layer> layers_;
    std::size_t stacked_ = 0; // layers put on so far
    bool bottomOpen_ = false;
};

} // namespace http

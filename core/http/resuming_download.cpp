#include "core/http/resuming_download.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

#include "core/http/body_reader.h"
#include "core/http/content_range.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"

namespace http {
namespace {

constexpr int kOk = 200;
constexpr int kPartialContent = 206;
constexpr int kRangeNotSatisfiable = 416;

// An answer to a ranged request that cannot continue what the destination holds; the next attempt is a
// plain request that starts over.
class EIdRangeNotContinued final : public EIdException {
public:
    EIdRangeNotContinued() : EIdException("The answer does not continue the bytes already received.") {}
    const char* ClassName() const noexcept override { return "EIdRangeNotContinued"; }
};

// RFC 9110 section 15: the statuses that say the same request may succeed later (408 Request Timeout,
// 429 Too Many Requests, 500 Internal Server Error, 502 Bad Gateway, 503 Service Unavailable, 504
// Gateway Timeout). 501 and 505 say it never will.
bool MeansTryAgain(int status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// The failures of the network (as opposed to those of the answer, the disk or the program), which
// another attempt may not meet.
bool WorthAnotherAttempt(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EIdHTTPProtocolException& error) {
        return MeansTryAgain(error.ErrorCode());
    } catch (const EIdSocketError&) {
        return true; // refused, reset, aborted, unreachable, or the name not found
    } catch (const EIdConnectException&) {
        return true;
    } catch (const EIdConnectTimeout&) {
        return true;
    } catch (const EIdReadTimeout&) {
        return true;
    } catch (const EIdTransferTooSlow&) {
        return true;
    } catch (const EIdConnClosedGracefully&) {
        return true;
    } catch (const EIdBodyIncomplete&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A failure as the run's log tells it: its class and its text.
std::string Describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EIdException& error) {
        return std::string(error.ClassName()) + ": " + error.what();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
}

// RFC 9110 section 8.8.1: an entity tag marked "W/" is weak, and If-Range takes only a strong one.
bool IsStrongEntityTag(const std::string& tag) {
    return !tag.empty() && tag.rfind("W/", 0) != 0;
}

class Download {
public:
    Download(TIdHTTP& http, TStream& destination, const ResumeSettings& settings);
    ~Download();
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    void Run(const std::string& url);

private:
    void Attempt(const std::string& url, bool ranged);
    // Decides, before its body, what an accepted answer becomes (see DownloadResuming).
    void CheckAnswer(const ResponseHead& head, bool ranged, std::int64_t held);
    void LearnPackage(const ResponseHead& head);
    void Wait(std::chrono::milliseconds wait);

    // Whether the events of the body being read reach the caller's handlers.
    bool Reported() const { return attempt_ == 1 || packageBody_; }
    std::int64_t WholeLength(std::int64_t announced) const;

    TIdHTTP& http_;
    TStream& destination_;
    const ResumeSettings& settings_;
    // The caller's handlers, given back at the end.
    const TWorkBeginEvent onWorkBegin_;
    const TWorkEvent onWork_;
    const TWorkEndEvent onWorkEnd_;

    int attempt_ = 0;
    // The body being read is the package's (not a redirect's or an error's).
    bool packageBody_ = false;
    // Bytes of the package before the body being read.
    std::int64_t offset_ = 0;
    // What the whole answer that the destination's bytes came from told of the package: its length, its
    // strong entity tag, and what If-Range carries (that tag, else its Last-Modified, else nothing).
    std::optional<std::int64_t> complete_;
    std::string entityTag_;
    std::string validator_;
};

Download::Download(TIdHTTP& http, TStream& destination, const ResumeSettings& settings)
    : http_(http), destination_(destination), settings_(settings), onWorkBegin_(http.OnWorkBegin),
      onWork_(http.OnWork), onWorkEnd_(http.OnWorkEnd) {
    http_.OnWorkBegin = [this](TIdHTTP& sender, TWorkMode mode, std::int64_t announced) {
        if (Reported() && onWorkBegin_) onWorkBegin_(sender, mode, WholeLength(announced));
    };
    http_.OnWork = [this](TIdHTTP& sender, TWorkMode mode, std::int64_t count) {
        if (Reported() && onWork_) onWork_(sender, mode, offset_ + count);
    };
    http_.OnWorkEnd = [this](TIdHTTP& sender, TWorkMode mode) {
        if (Reported() && onWorkEnd_) onWorkEnd_(sender, mode);
    };
}

Download::~Download() {
    http_.OnWorkBegin = onWorkBegin_;
    http_.OnWork = onWork_;
    http_.OnWorkEnd = onWorkEnd_;
}

std::int64_t Download::WholeLength(std::int64_t announced) const {
    if (offset_ == 0) return announced;
    if (complete_) return *complete_;
    return announced > 0 ? offset_ + announced : 0;
}

void Download::Run(const std::string& url) {
    std::int64_t reached = 0; // the furthest the destination has reached: bytes beyond it are new
    std::size_t waits = 0;    // waits taken since the last attempt that brought new bytes
    bool startOver = false;
    for (;;) {
        ++attempt_;
        const bool ranged = attempt_ > 1 && !startOver && destination_.Position() > 0;
        startOver = false;
        std::exception_ptr failure;
        try {
            Attempt(url, ranged);
            return;
        } catch (const EIdRangeNotContinued&) {
            startOver = true;
        } catch (const EIdHTTPProtocolException& error) {
            if (ranged && error.ErrorCode() == kRangeNotSatisfiable)
                startOver = true;
            else
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (startOver) continue; // at once: the network is fine, the answer was not one to go on from
        if (!WorthAnotherAttempt(failure)) std::rethrow_exception(failure);
        if (destination_.Position() > reached) {
            reached = destination_.Position();
            waits = 0;
        }
        if (waits == settings_.waits.size()) std::rethrow_exception(failure);
        if (http_.Observer) http_.Observer->Retry(Describe(failure), settings_.waits[waits]);
        Wait(settings_.waits[waits++]);
    }
}

void Download::Attempt(const std::string& url, bool ranged) {
    const std::int64_t held = destination_.Position();
    RequestHeaders headers;
    if (ranged) {
        headers.push_back({"Range", "bytes=" + std::to_string(held) + "-"});
        if (!validator_.empty()) headers.push_back({"If-Range", validator_});
    }
    packageBody_ = false;
    offset_ = 0;
    http_.Get(url, destination_, headers, [&](const ResponseHead& head) { CheckAnswer(head, ranged, held); });
    // A whole answer that still leaves the package short (a server sending the rest in parts) is a body
    // that ended early.
    if (complete_ && destination_.Position() < *complete_)
        throw EIdBodyIncomplete(destination_.Position(), *complete_);
}

void Download::CheckAnswer(const ResponseHead& head, bool ranged, std::int64_t held) {
    if (ranged && head.code == kPartialContent) {
        const std::string* value = head.Find("Content-Range");
        const std::optional<ContentRange> range = value ? ParseContentRange(*value) : std::nullopt;
        const std::string* tag = head.Find("ETag");
        // RFC 9110 section 13.1.5: the server sends the part only when the validator still matches; a
        // server that disregards If-Range shows another version by its tag or its length.
        if (!range || range->first != held || (complete_ && range->complete != complete_) ||
            (!entityTag_.empty() && tag && *tag != entityTag_))
            throw EIdRangeNotContinued();
        if (range->complete) complete_ = range->complete;
        offset_ = held;
    } else if (ranged && head.code != kOk) {
        throw EIdRangeNotContinued();
    } else {
        // The package from its first byte: what the destination holds goes.
        if (attempt_ > 1 && destination_.Size() > 0) destination_.SetSize(0);
        LearnPackage(head);
    }
    packageBody_ = true;
}

void Download::LearnPackage(const ResponseHead& head) {
    const BodyFrame frame = FramingOf(head);
    complete_ = frame.framing == BodyFraming::Length || frame.framing == BodyFraming::None
                    ? std::optional(frame.length)
                    : std::nullopt;
    const std::string* tag = head.Find("ETag");
    entityTag_ = tag && IsStrongEntityTag(*tag) ? *tag : std::string();
    const std::string* modified = head.Find("Last-Modified");
    validator_ = !entityTag_.empty() ? entityTag_ : modified ? *modified : std::string();
}

void Download::Wait(std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + wait;
    int shown = -1;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        const int seconds = static_cast<int>((left.count() + 999) / 1000);
        if (seconds != shown) {
            shown = seconds;
            if (settings_.onWaiting) settings_.onWaiting(seconds);
        }
        if (http_.AntiFreeze) http_.AntiFreeze->DoProcess();
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kRetryServeStep)));
    }
    if (settings_.onReconnecting) settings_.onReconnecting();
}

} // namespace
} // namespace http

ResumeSettings::ResumeSettings() {
    for (const int milliseconds : http::kRetryWaits)
        waits.emplace_back(milliseconds);
}

void DownloadResuming(TIdHTTP& http, const std::string& url, TStream& destination,
                      const ResumeSettings& settings) {
    http::Download(http, destination, settings).Run(url);
}

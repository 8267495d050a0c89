#include "core/http/resuming_download.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "build_config.h"
#include "core/http/body_reader.h"
#include "core/http/content_range.h"
#include "core/http/http_client.h"
#include "core/http/http_date.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/parallel_download.h"
#include "core/http/retry_rules.h"
#include "core/http/text.h"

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

int CurrentYear() {
    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    return static_cast<int>(today.year());
}

// RFC 9110 sections 8.8.2.2 and 13.1.5: If-Range may carry a Last-Modified time only when it is strong,
// at least a second before the Date of the same answer; without a Date nothing shows that it is.
bool IsStrongDate(const std::string* lastModified, const std::string* date) {
    if (!lastModified || !date) return false;
    const int year = CurrentYear();
    const std::optional<std::int64_t> modified = ParseHttpDate(*lastModified, year);
    const std::optional<std::int64_t> sent = ParseHttpDate(*date, year);
    return modified && sent && *sent - *modified >= kStrongDateMargin;
}

std::string RangeText(const ContentRange& range) {
    return std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
           (range.complete ? std::to_string(*range.complete) : "*");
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
    // Raises EIdPartialContentRefused unless a 206 carries exactly the rest from byte `held` of the
    // package the destination's bytes came from, EIdRangeNotContinued when its tag names another version.
    void CheckPart(const ResponseHead& head, std::int64_t held);
    void LearnPackage(const ResponseHead& head);
    // Whether the rest of the package the answer starts is fetched over several connections.
    bool InParts(const ResponseHead& head) const;
    // Fetches the package over the connection the answer came on and more; raises EIdRangeNotContinued
    // when no connection is left that can bring the rest.
    void FetchInParts();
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
    // The answer's body is left to a download in parts.
    bool inParts_ = false;
    // No range was refused yet: a large package may go over several connections.
    bool severalConnections_ = true;
    // The download in parts ran out of waits or attempts: its failure ends the download.
    bool partsExhausted_ = false;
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
    std::int64_t reached = 0;    // the furthest the destination has reached: bytes beyond it are new
    std::int64_t freshSince = 0; // where reached stood when the waits last started over
    std::size_t waits = 0;       // waits taken since then
    bool startOver = false;
    for (;;) {
        ++attempt_;
        const bool ranged = attempt_ > 1 && !startOver && destination_.Position() > 0;
        startOver = false;
        bool atOnce = false; // the network is fine, the answer was not one to go on from
        std::exception_ptr failure;
        try {
            Attempt(url, ranged);
            return;
        } catch (const EIdRangeNotContinued&) {
            startOver = atOnce = true;
            failure = std::current_exception();
        } catch (const EIdPartialContentRefused&) {
            // A server that answers a range with other bytes is not asked for one again.
            startOver = true;
            failure = std::current_exception();
        } catch (const EIdHTTPProtocolException& error) {
            startOver = atOnce = ranged && error.ErrorCode() == kRangeNotSatisfiable;
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (partsExhausted_ || (!atOnce && !WorthAnotherAttempt(failure))) std::rethrow_exception(failure);
        if (attempt_ == kMaxDownloadAttempts) std::rethrow_exception(failure);
        if (atOnce) continue;
        reached = std::max(reached, destination_.Position());
        if (reached - freshSince >= kNewBytesForFreshWaits) {
            freshSince = reached;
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
    if (std::exchange(inParts_, false)) {
        FetchInParts();
        return;
    }
    // A whole answer that still leaves the package short (a server sending the rest in parts) is a body
    // that ended early.
    if (complete_ && destination_.Position() < *complete_)
        throw EIdBodyIncomplete(destination_.Position(), *complete_);
}

void Download::CheckAnswer(const ResponseHead& head, bool ranged, std::int64_t held) {
    if (ranged && head.code == kPartialContent) {
        CheckPart(head, held);
        offset_ = held;
    } else if (ranged && head.code != kOk) {
        throw EIdRangeNotContinued();
    } else if (head.code != kOk) {
        // A request for the whole package takes nothing but the whole package: a 206 (a part nobody asked
        // for) or another success without it (204 No Content) would be installed as if it were.
        throw EIdHTTPProtocolException(head.code, head.statusLine, {});
    } else {
        // The package from its first byte: what the destination holds goes.
        if (attempt_ > 1 && destination_.Size() > 0) destination_.SetSize(0);
        LearnPackage(head);
        if (InParts(head)) {
            inParts_ = true;
            http_.LeaveBody();
        }
    }
    packageBody_ = true;
}

void Download::CheckPart(const ResponseHead& head, std::int64_t held) {
    const std::string* value = head.Find("Content-Range");
    if (!value) throw EIdPartialContentRefused("no Content-Range");
    const std::optional<ContentRange> range = ParseContentRange(*value);
    if (!range) throw EIdPartialContentRefused("Content-Range \"" + *value + "\" is not a range of bytes");
    const std::string asked = "for the bytes from " + std::to_string(held);
    if (range->first != held) throw EIdPartialContentRefused("bytes " + RangeText(*range) + " " + asked);
    // RFC 9110 section 14.4: the body is the range, so its length is the range's; a body framed otherwise
    // could run past the package's end.
    const BodyFrame frame = FramingOf(head);
    const std::int64_t length = range->last - range->first + 1;
    if (frame.framing != BodyFraming::Length || frame.length != length) {
        throw EIdPartialContentRefused("bytes " + RangeText(*range) + " in a body of " +
                                       (frame.framing == BodyFraming::Length ? std::to_string(frame.length)
                                                                             : std::string("unannounced")) +
                                       " bytes");
    }
    // The part ends within the package the destination's bytes came from, of its very length: without
    // If-Range (no strong validator) the length is all that tells another version.
    if (complete_ ? range->complete != complete_ : validator_.empty()) {
        throw EIdPartialContentRefused(
            "bytes " + RangeText(*range) + " of a package of " +
            (complete_ ? std::to_string(*complete_) : std::string("unknown length")) + " bytes");
    }
    // RFC 9110 section 13.1.5: the server sends the part only when the validator still matches; a server
    // that disregards If-Range shows another version by its tag.
    const std::string* tag = head.Find("ETag");
    if (!entityTag_.empty() && tag && *tag != entityTag_) throw EIdRangeNotContinued();
    if (range->complete) complete_ = range->complete;
}

void Download::LearnPackage(const ResponseHead& head) {
    const BodyFrame frame = FramingOf(head);
    complete_ = frame.framing == BodyFraming::Length || frame.framing == BodyFraming::None
                    ? std::optional(frame.length)
                    : std::nullopt;
    const std::string* tag = head.Find("ETag");
    entityTag_ = tag && IsStrongEntityTag(*tag) ? *tag : std::string();
    const std::string* modified = head.Find("Last-Modified");
    validator_ = !entityTag_.empty()                         ? entityTag_
                 : IsStrongDate(modified, head.Find("Date")) ? *modified
                                                             : std::string();
}

// The client makes every further connection of a download in parts as its own.
class ClientConnections final : public ConnectionMaker {
public:
    explicit ClientConnections(TIdHTTP& http) : http_(http) {}
    std::unique_ptr<Connection> NewConnection(const HttpUrl& url) override {
        return http_.NewConnection(url);
    }
    std::string RequestFor(const HttpUrl& url, const RequestHeaders& extra) override {
        return http_.RequestFor(url, extra);
    }

private:
    TIdHTTP& http_;
};

bool Download::InParts(const ResponseHead& head) const {
    if (settings_.connections < 2 || !severalConnections_ || !destination_.TakesWritesAt() ||
        validator_.empty() || !complete_ || *complete_ < kSeveralConnectionsFrom ||
        FramingOf(head).framing != BodyFraming::Length)
        return false;
    const std::string* ranges = head.Find("Accept-Ranges");
    if (!ranges || !SameText(Trim(*ranges), "bytes")) return false;
    // A package that does not fit is refused by the plain reading of its body, as any other.
    if (http_.MaxBodySize > 0 && *complete_ > http_.MaxBodySize) return false;
    const std::optional<std::int64_t> free = destination_.FreeSpace();
    return !free || *complete_ - destination_.Size() <= *free;
}

void Download::FetchInParts() {
    TIdHTTP::LeftConnection left = http_.TakeConnection();
    destination_.SetSize(*complete_);
    PackageFacts facts;
    facts.url = left.url;
    facts.length = *complete_;
    facts.entityTag = entityTag_;
    if (entityTag_.empty()) facts.lastModified = validator_;
    ParallelSettings parts;
    parts.connections = settings_.connections;
    parts.connectTimeout = http_.ConnectTimeout;
    parts.readTimeout = http_.ReadTimeout;
    parts.progressWindow = std::chrono::milliseconds(http_.ProgressWindow);
    parts.minimumProgress = http_.MinimumProgress;
    parts.waits = settings_.waits;
    parts.attempts = kMaxDownloadAttempts - attempt_;
    parts.onWaiting = settings_.onWaiting;
    parts.onReconnecting = settings_.onReconnecting;
    parts.onBegin = [this](std::int64_t length) {
        if (onWorkBegin_) onWorkBegin_(http_, wmRead, length);
    };
    parts.onWork = [this](std::int64_t held) {
        if (onWork_) onWork_(http_, wmRead, held);
    };
    parts.onEnd = [this] {
        if (onWorkEnd_) onWorkEnd_(http_, wmRead);
    };
    parts.antiFreeze = http_.AntiFreeze;
    parts.log = settings_.log;
    if (!parts.log && http_.Observer)
        parts.log = [observer = http_.Observer](const std::string& line) { observer->Note(line); };
    ClientConnections connections(http_);
    ParallelOutcome outcome;
    try {
        outcome = DownloadInParallel(connections, destination_, facts,
                                     {std::move(left.connection), std::move(left.unread), 0}, parts);
    } catch (...) {
        partsExhausted_ = true;
        throw;
    }
    if (outcome == ParallelOutcome::RangesRefused) {
        severalConnections_ = false;
        throw EIdRangeNotContinued();
    }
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

ResumeSettings::ResumeSettings() : connections(VALDERA_MAX_CONNECTIONS) {
    for (const int milliseconds : http::kRetryWaits)
        waits.emplace_back(milliseconds);
}

void DownloadResuming(TIdHTTP& http, const std::string& url, TStream& destination,
                      const ResumeSettings& settings) {
    http::Download(http, destination, settings).Run(url);
}

/*
 * Keeps account of which bytes of a package are held, which are assigned to lanes and which are
 * free. Share and Take assign parts, Received turns assigned bytes into held ones, and Release
 * frees the rest. Held spans live in held_ and open parts in lanes_. A whole reader has no fixed
 * end: EndOf works it out anew from both maps, so assigning a part ahead of it shortens its reach.
 */
#include "core/http/range_plan.h"

#include <algorithm>
#include <stdexcept>

namespace http {

// A minimum of at least 1 keeps the division in Share from dividing by zero.
RangePlan::RangePlan(std::int64_t length, std::int64_t minimumPart)
    : length_(length), minimumPart_(std::max<std::int64_t>(minimumPart, 1)) {}

// Touching spans are merged, so the span that starts at 0 is the entire gapless run.
std::int64_t RangePlan::HeldFromStart() const {
    const auto first = held_.find(0);
    return first == held_.end() ? 0 : first->second;
}

bool RangePlan::Holds(std::int64_t offset) const {
    // The span before upper_bound is the last one starting at or before offset. Ends are
    // exclusive: [10, 20) holds 19 but not 20.
    auto after = held_.upper_bound(offset);
    return after != held_.begin() && std::prev(after)->second > offset;
}

void RangePlan::ReadWhole(int lane, std::int64_t position) {
    lanes_[lane] = Lane{position, length_, true};
}

std::vector<ByteSpan> RangePlan::Share(const std::vector<int>& lanes) {
    // The largest part left, and its owner, who keeps its first piece.
    int owner = -1;
    ByteSpan largest;
    for (const auto& [id, state] : lanes_) {
        const ByteSpan left{state.next, EndOf(id, state)};
        if (left.Size() > largest.Size()) {
            owner = id;
            largest = left;
        }
    }
    std::vector<ByteSpan> parts;
    if (owner < 0) return parts;
    // Dividing by the minimum caps the pieces: 100 bytes with a minimum of 40 give two, however
    // many lanes ask.
    const auto pieces = static_cast<std::int64_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(lanes.size()) + 1, largest.Size() / minimumPart_));
    if (pieces < 2) return parts;
    const std::int64_t size = largest.Size() / pieces;
    // With 100 bytes from 0 and two new lanes, size is 33 and at starts at 34: the owner keeps [0,
    // 34), the lanes get [34, 67) and [67, 100).
    std::int64_t at = largest.first + size + largest.Size() % pieces; // the owner keeps the odd bytes
    if (!lanes_[owner].whole) lanes_[owner].end = at;
    for (std::int64_t piece = 1; piece < pieces; ++piece, at += size) {
        const int lane = lanes[static_cast<std::size_t>(piece - 1)];
        lanes_[lane] = Lane{at, at + size, false};
        parts.push_back({at, at + size});
    }
    return parts;
}

std::optional<ByteSpan> RangePlan::Take(int lane) {
    // Erased first, so that bytes this lane had not received count as free and it cannot be its
    // own victim.
    lanes_.erase(lane);
    if (const std::vector<ByteSpan> free = Free(); !free.empty()) {
        lanes_[lane] = Lane{free.front().first, free.front().end, false};
        return free.front();
    }
    int victim = -1;
    ByteSpan largest;
    for (const auto& [id, state] : lanes_) {
        const ByteSpan left{state.next, EndOf(id, state)};
        if (left.Size() > largest.Size()) {
            victim = id;
            largest = left;
        }
    }
    // With a minimum of 20, [40, 100) is split at 70 and the victim keeps [40, 70); a part of 39
    // bytes is left alone.
    if (victim < 0 || largest.Size() < 2 * minimumPart_) return std::nullopt;
    const std::int64_t middle = largest.first + largest.Size() / 2;
    // A whole reader needs no new end, since the lane entered at middle stops it there.
    if (!lanes_[victim].whole) lanes_[victim].end = middle;
    lanes_[lane] = Lane{middle, largest.end, false};
    return ByteSpan{middle, largest.end};
}

std::optional<ByteSpan> RangePlan::Next(int lane) const {
    const auto found = lanes_.find(lane);
    if (found == lanes_.end()) return std::nullopt;
    return ByteSpan{found->second.next, EndOf(lane, found->second)};
}

void RangePlan::Received(int lane, std::int64_t count) {
    Lane& state = lanes_.at(lane);
    // Checked before anything changes, so a refused count leaves the plan as it was. A lane
    // without a part makes at() throw.
    if (count < 0 || count > EndOf(lane, state) - state.next)
        throw std::logic_error("bytes received past the part asked for");
    Hold(state.next, state.next + count);
    state.next += count;
}

void RangePlan::Release(int lane) {
    lanes_.erase(lane);
}

void RangePlan::Forget() {
    held_.clear();
    heldBytes_ = 0;
    lanes_.clear();
}

std::vector<ByteSpan> RangePlan::Free() const {
    // Everything held or owned, in order; free is what lies between.
    std::vector<ByteSpan> taken;
    for (const auto& [first, end] : held_)
        taken.push_back({first, end});
    for (const auto& [id, state] : lanes_)
        taken.push_back({state.next, EndOf(id, state)});
    std::sort(taken.begin(), taken.end(),
              [](const ByteSpan& a, const ByteSpan& b) { return a.first < b.first; });
    std::vector<ByteSpan> free;
    std::int64_t at = 0;
    for (const ByteSpan& span : taken) {
        if (span.first > at) free.push_back({at, span.first});
        // The maximum keeps at from moving back when a span ends inside an earlier one. With
        // length 100, [0, 30) held and [50, 70) assigned, [30, 50) and [70, 100) are free.
        at = std::max(at, span.end);
    }
    if (at < length_) free.push_back({at, length_});
    return free;
}

// Uses length_ as the end of another whole reader instead of EndOf, which would call back here and
// never finish with two of them.
std::int64_t RangePlan::NextTaken(std::int64_t from, int except) const {
    std::int64_t first = length_;
    auto after = held_.upper_bound(from);
    // When from itself is held, the answer is from, which leaves a whole reader standing there
    // nothing to receive.
    if (after != held_.begin() && std::prev(after)->second > from) return from;
    if (after != held_.end()) first = after->first;
    for (const auto& [id, state] : lanes_) {
        if (id == except) continue;
        // Another lane reading the whole answer counts from where it stands.
        const std::int64_t end = state.whole ? length_ : state.end;
        if (end > from && state.next < end) first = std::min(first, std::max(state.next, from));
    }
    return first;
}

std::int64_t RangePlan::EndOf(int lane, const Lane& state) const {
    return state.whole ? NextTaken(state.next, lane) : state.end;
}

void RangePlan::Hold(std::int64_t first, std::int64_t end) {
    if (first >= end) return;
    // Merged with the spans it touches, so that spans never touch.
    auto at = held_.upper_bound(first);
    // Steps back to a span that reaches or touches first, which upper_bound has passed.
    if (at != held_.begin() && std::prev(at)->second >= first) --at;
    std::int64_t mergedFirst = first;
    std::int64_t mergedEnd = end;
    std::int64_t already = 0;
    while (at != held_.end() && at->first <= end) {
        mergedFirst = std::min(mergedFirst, at->first);
        mergedEnd = std::max(mergedEnd, at->second);
        already += at->second - at->first;
        at = held_.erase(at);
    }
    held_[mergedFirst] = mergedEnd;
    // Only new bytes count, or Complete would go wrong on overlaps. Adding [10, 20) between [0,
    // 10) and [20, 30) gives [0, 30): 30 less the 20 already held adds 10.
    heldBytes_ += (mergedEnd - mergedFirst) - already;
}

} // namespace http

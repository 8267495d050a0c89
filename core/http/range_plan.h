// Which bytes of one package each of several connections fetches at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace http {

// Bytes [first, end) of the package.
struct ByteSpan {
    std::int64_t first = 0;
    std::int64_t end = 0;

    std::int64_t Size() const { return end - first; }
    bool operator==(const ByteSpan&) const = default;
};

// The package's bytes as connections ("lanes", numbered by the caller) share them: what is held (written
// where it belongs), what each lane has asked for and not yet received, and what is free.
//
// One lane may read the whole answer from its start (the first connection, whose request asked for no
// range): it owns everything from where it stands up to the first byte another lane holds or has asked
// for, and stops there. Every other lane owns the part of a closed range it asked for, up to its end.
// A lane that stops gives back what it has not received. Held bytes only grow, until Forget.
class RangePlan {
public:
    // length: the package's; minimumPart: a part left to a lane is never split into pieces smaller
    // than this.
    RangePlan(std::int64_t length, std::int64_t minimumPart);

    std::int64_t Length() const { return length_; }
    // Bytes held, in all.
    std::int64_t Held() const { return heldBytes_; }
    bool Complete() const { return heldBytes_ == length_; }
    // Bytes held from the package's start on, without a gap.
    std::int64_t HeldFromStart() const;
    bool Holds(std::int64_t offset) const;

    // `lane` reads the whole answer, standing at `position` (all bytes before it held).
    void ReadWhole(int lane, std::int64_t position);
    // Parts of equal size for `lanes` new lanes, taken from the end of the largest part left (the whole
    // reader's, at the start), which keeps the first of them; fewer (none) when the parts would be
    // smaller than the minimum. Each lane owns its part at once.
    std::vector<ByteSpan> Share(const std::vector<int>& lanes);
    // A part for `lane` (which owns none): the lowest free bytes, else the second half of the largest
    // part left when both halves reach the minimum; none when nothing is left to share.
    std::optional<ByteSpan> Take(int lane);

    // The bytes `lane` is to receive next: from where it stands to the end of what it owns (for the
    // whole reader, the first byte another lane holds or has asked for). Empty for a lane without a part.
    std::optional<ByteSpan> Next(int lane) const;
    // `lane` received the next `count` bytes of what it owns (at most Next(lane)->Size()).
    void Received(int lane, std::int64_t count);
    // `lane` stops: what it owns and has not received is free again.
    void Release(int lane);
    // Everything held is dropped and every lane released: the package starts over.
    void Forget();

    // Bytes that no lane owns and nobody holds.
    std::vector<ByteSpan> Free() const;

private:
    struct Lane {
        std::int64_t next = 0; // the next byte it receives
        std::int64_t end = 0;  // the end of its part (unused for the whole reader)
        bool whole = false;
    };

    // The first byte at or after `from` that is held or owned by a lane other than `except`.
    std::int64_t NextTaken(std::int64_t from, int except) const;
    std::int64_t EndOf(int lane, const Lane& state) const;
    void Hold(std::int64_t first, std::int64_t end);

    std::int64_t length_;
    std::int64_t minimumPart_;
    std::map<std::int64_t, std::int64_t> held_; // first -> end, merged, never touching
    std::int64_t heldBytes_ = 0;
    std::map<int, Lane> lanes_;
};

} // namespace http

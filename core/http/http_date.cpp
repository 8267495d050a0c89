#include "core/http/http_date.h"

#include <array>
#include <string_view>

#include "core/http/text.h"

namespace http {
namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                           "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeapYear(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads the text left to right; every step fails the whole date once one has failed.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool Ok() const { return ok_ && at_ == text_.size(); }
    void Literal(std::string_view expected) {
        if (ok_ && text_.substr(at_, expected.size()) == expected)
            at_ += expected.size();
        else
            ok_ = false;
    }
    // Exactly `count` digits.
    int Digits(std::size_t count) {
        const std::string_view digits = text_.substr(at_, count);
        const std::optional<std::int64_t> value =
            digits.size() == count ? ParseDigits(digits, 10, count) : std::nullopt;
        if (!ok_ || !value) {
            ok_ = false;
            return 0;
        }
        at_ += count;
        return static_cast<int>(*value);
    }
    // One of the names, case-sensitive as the grammar's literals are written; returns its index.
    template <std::size_t N> unsigned Name(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; ok_ && i < N; ++i) {
            if (text_.substr(at_, names[i].size()) == names[i]) {
                at_ += names[i].size();
                return static_cast<unsigned>(i);
            }
        }
        ok_ = false;
        return 0;
    }
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct Fields {
    std::int64_t year;
    unsigned month; // 1-12
    int day, hour, minute, second;
};

void TimeOfDay(Reader& r, Fields& f) {
    f.hour = r.Digits(2);
    r.Literal(":");
    f.minute = r.Digits(2);
    r.Literal(":");
    f.second = r.Digits(2);
}

std::optional<std::int64_t> Seconds(const Reader& r, const Fields& f) {
    // Second 60 is a leap second (RFC 9110 section 5.6.7).
    if (!r.Ok() || f.day < 1 || static_cast<unsigned>(f.day) > DaysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 60)
        return std::nullopt;
    return DaysFromCivil(f.year, f.month, static_cast<unsigned>(f.day)) * 86400 + f.hour * 3600 +
           f.minute * 60 + f.second;
}

// The two forms with a day's name and a comma, which differ in the day's names, the separator inside the
// date and the year's digits:
// IMF-fixdate: day-name "," SP date1 SP time-of-day SP GMT, date1 = day SP month SP year;
// rfc850-date: day-name-l "," SP date2 SP time-of-day SP GMT, date2 = day "-" month "-" 2DIGIT.
struct CommaForm {
    const std::array<std::string_view, 7>& dayNames;
    std::string_view separator;
    std::size_t yearDigits;
};
const CommaForm kImfFixdate{kDayNames, " ", 4};
const CommaForm kRfc850Date{kLongDayNames, "-", 2};

std::optional<std::int64_t> CommaDate(std::string_view text, const CommaForm& form, int currentYear) {
    Reader r(text);
    Fields f{};
    r.Name(form.dayNames);
    r.Literal(", ");
    f.day = r.Digits(2);
    r.Literal(form.separator);
    f.month = r.Name(kMonthNames) + 1;
    r.Literal(form.separator);
    f.year = r.Digits(form.yearDigits);
    r.Literal(" ");
    TimeOfDay(r, f);
    r.Literal(" GMT");
    if (form.yearDigits == 2) {
        // A year that would lie more than 50 years ahead is the latest past one with the same last digits.
        f.year += currentYear - currentYear % 100;
        if (f.year > currentYear + 50) f.year -= 100;
    }
    return Seconds(r, f);
}

// asctime-date: day-name SP date3 SP time-of-day SP year, date3 = month SP (2DIGIT / (SP DIGIT)).
std::optional<std::int64_t> AsctimeDate(std::string_view text) {
    Reader r(text);
    Fields f{};
    r.Name(kDayNames);
    r.Literal(" ");
    f.month = r.Name(kMonthNames) + 1;
    r.Literal(" ");
    if (r.Peek() == ' ') {
        r.Literal(" ");
        f.day = r.Digits(1);
    } else {
        f.day = r.Digits(2);
    }
    r.Literal(" ");
    TimeOfDay(r, f);
    r.Literal(" ");
    f.year = r.Digits(4);
    return Seconds(r, f);
}

} // namespace

std::optional<std::int64_t> ParseHttpDate(const std::string& text, int currentYear) {
    const std::string trimmed = Trim(text);
    if (auto seconds = CommaDate(trimmed, kImfFixdate, currentYear)) return seconds;
    if (auto seconds = CommaDate(trimmed, kRfc850Date, currentYear)) return seconds;
    return AsctimeDate(trimmed);
}

} // namespace http

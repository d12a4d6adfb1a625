// trips.csv's text and its reader (see trip_csv.h).
#include "trip_csv.h"

#include "config.h"
#include "fmt.h"
#include "num.h"

namespace trip_log {

namespace {

// read_trip accepts a line only with exactly this many fields, so the number has to match what
// trips_csv_text writes per trip.
constexpr size_t kColumns = 10;

// The game's weather types by the names the file gives them.
struct WeatherName {
    uint32_t hash;
    Str name;
};
// The table is read both ways, hash to name when writing and name to hash when reading, so a name
// must be unique and hold no space or comma, which separate values in the file.
constexpr WeatherName kWeatherNames[] = {
    {0x36A83D84, "clear"}, {0x614A1F91, "bright"},  {0x19D4F1D9, "cloudy"}, {0x30FDAF5C, "overcast"},
    {0xBB898D2D, "hazy"},  {0x54A69840, "rain"},    {0x995C7F44, "drizzle"}, {0xE72679D5, "showers"},
    {0x320D0951, "storm"}, {0x75A9E268, "thunder"}, {0x7C1C4A13, "gale"},   {0xB677829F, "squall"},
    {0x5974E8E5, "fog"},   {0xD61BDE01, "mist"},    {0x0D9BFC05, "dust"},
};

// The next field of a line, up to `sep` or the end; the rest stays in `text`.
Str next_field(Str& text, char sep) {
    const size_t at = text.find(sep);
    Str field = text.substr(0, at);
    // After the last field `text` becomes empty, which is what ends the callers' loops. A
    // separator at the very end therefore yields no extra empty field: "a," and "a" look the same
    // here, which is why read_trip splits its columns itself.
    text = at == Str::npos ? Str() : text.substr(at + 1);
    return field;
}

std::optional<uint64_t> read_ms(Str text) {
    double seconds = 0;
    // Written as !(seconds >= 0) so that NaN is refused along with negatives. The upper bound
    // keeps the product below at 1e15, well inside uint64_t.
    if (text.empty() || !quorl::rt::parse_f64(text, &seconds) || !(seconds >= 0) || seconds > 1e12) return std::nullopt;
    // Adding a half rounds to the nearest millisecond, so 20.2 gives 20200 even if the product
    // falls a hair short.
    return static_cast<uint64_t>(seconds * 1000.0 + 0.5);
}

std::optional<double> read_nonnegative(Str text) {
    double v = 0;
    if (text.empty() || !quorl::rt::parse_f64(text, &v) || !(v >= 0) || v > 1e12) return std::nullopt;
    return v;
}

// A list of values separated by spaces; false when one can't be read.
template <class F>
bool read_list(Str text, Vec<uint32_t>& out, F&& read_one) {
    // An empty text is a valid empty list, and doubled spaces are passed over. Values read before
    // a bad one stay in `out`; read_trip then drops the whole trip.
    while (!text.empty()) {
        Str item = next_field(text, ' ');
        if (item.empty()) continue;
        std::optional<uint32_t> v = read_one(item);
        if (!v) return false;
        out.push(*v);
    }
    return true;
}

std::optional<uint32_t> read_u32(Str text) {
    std::optional<uint64_t> v = quorl::rt::parse_unsigned(text);
    // Checked before the cast, which would otherwise silently cut a larger number down to its low
    // 32 bits.
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

std::optional<Trip> read_trip(Str line) {
    Str fields[kColumns];
    size_t n = 0;
    for (;;) {
        // Reached with ten fields stored only when a comma followed the tenth, so the line is
        // refused before anything is written past the array.
        if (n == kColumns) return std::nullopt;
        const size_t at = line.find(',');
        fields[n++] = line.substr(0, at);
        if (at == Str::npos) break;
        line = line.substr(at + 1);
    }
    if (n != kColumns) return std::nullopt;

    Trip t;
    std::optional<uint64_t> session = quorl::rt::parse_unsigned(fields[0]);
    std::optional<uint64_t> number = quorl::rt::parse_unsigned(fields[1]);
    std::optional<uint64_t> start = read_ms(fields[2]);
    std::optional<uint64_t> end = read_ms(fields[3]);
    std::optional<uint32_t> vehicle = read_u32(fields[4]);
    std::optional<double> km = read_nonnegative(fields[5]);
    std::optional<double> kmh = read_nonnegative(fields[6]);
    std::optional<TripEnd> why = trip_end_from_name(fields[9]);
    // One unreadable column rejects the line; a trip is never kept with a default in its place.
    if (!session || !number || !start || !end || !vehicle || !km || !kmh || !why) return std::nullopt;
    if (!read_list(fields[7], t.interiors, read_u32) || !read_list(fields[8], t.weather, weather_from_text))
        return std::nullopt;
    t.session = *session;
    t.number = *number;
    t.start_ms = *start;
    t.end_ms = *end;
    t.vehicle = *vehicle;
    // The file holds km and km/h, the trip metres and metres per second: 1.544 becomes 1544 m, and
    // 61.2 / 3.6 becomes 17 m/s.
    t.metres = *km * 1000.0;
    t.top_speed = static_cast<float>(*kmh / 3.6);
    t.end = *why;
    return t;
}

}  // namespace

void append_weather(String& out, uint32_t hash) {
    for (const WeatherName& w : kWeatherNames)
        if (w.hash == hash) {
            out.append(w.name);
            return;
        }
    // The width of ten counts the 0x, leaving eight zero-padded digits. The prefix is what
    // weather_from_text recognises, so an unnamed hash survives a write and a read.
    quorl::rt::format_to(out, "{:#010x}", hash);
}

std::optional<uint32_t> weather_from_text(Str text) {
    // The prefix stays on the text for read_u32. A bare "0x" is too short for this branch and ends
    // up as an unknown name.
    if (text.size() > 2 && text[0] == '0' && text[1] == 'x') return read_u32(text);
    for (const WeatherName& w : kWeatherNames)
        if (w.name == text) return w.hash;
    return std::nullopt;
}

void trips_csv_text(String& out, std::span<const Trip> trips) {
    out.append(kTripsHeader);
    out.push('\n');
    for (const Trip& t : trips) {
        // Precision is lost here: a start of 20249 ms is written as 20.2 and read back as 20200,
        // and metres are kept to the nearest whole one.
        quorl::rt::format_to(out, "{},{},{:.1},{:.1},{:#010x},{:.3},{:.1},", t.session, t.number, t.start_ms / 1000.0,
                             t.end_ms / 1000.0, t.vehicle, to_km(t.metres), static_cast<double>(to_kmh(t.top_speed)));
        for (size_t i = 0; i < t.interiors.size(); ++i) quorl::rt::format_to(out, i == 0 ? "{}" : " {}", t.interiors[i]);
        out.push(',');
        for (size_t i = 0; i < t.weather.size(); ++i) {
            if (i > 0) out.push(' ');
            append_weather(out, t.weather[i]);
        }
        quorl::rt::format_to(out, ",{}\n", trip_end_name(t.end));
    }
}

Vec<Trip> parse_trips_csv(Str text, size_t* unreadable) {
    Vec<Trip> trips;
    size_t bad = 0;
    while (!text.empty()) {
        Str line = next_field(text, '\n');
        // With CRLF line ends the '\r' would stay on the last column, and the header would no
        // longer equal kTripsHeader and be counted as unreadable.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (quorl::rt::trim(line).empty() || line == kTripsHeader) continue;
        if (std::optional<Trip> t = read_trip(line))
            trips.push(std::move(*t));
        else
            ++bad;
    }
    if (unreadable != nullptr) *unreadable = bad;
    return trips;
}

}  // namespace trip_log

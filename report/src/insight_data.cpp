// Reader of insights/data.txt and the store's derived figures, computed as the
// mod computes them (single precision where it uses it) so that the page
// prints the same figures as insights.txt.
#include "insight_data.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace report {

// Frames per second from the mean frame time, not a mean of momentary rates: 200 frames in 4000 ms
// have a mean of 20 ms, which gives 50. Zero frames or a zero mean give 0 instead of a division by
// zero.
float FrameStat::avg_fps() const {
    if (frames == 0) return 0.0f;
    const float mean = static_cast<float>(sum_ms / static_cast<double>(frames));
    return mean == 0.0f ? 0.0f : 1000.0f / mean;
}

float FrameStat::hitches_per_min() const {
    // Written as a negated comparison so that NaN also ends up here, along with zero and negative
    // sums.
    if (!(sum_ms > 0.0)) return 0.0f;
    return static_cast<float>(static_cast<double>(hitches) * 60000.0 / sum_ms);
}

float FrameStat::hitch_rate() const {
    if (frames == 0) return 0.0f;
    return static_cast<float>(hitches) * 1000.0f / static_cast<float>(frames);
}

// The standard deviation of the frame times, taken from the two running sums without the single
// frames. Frames of 10 and 20 ms have sum 30 and sum of squares 500: 250 - 225 = 25, so the jitter
// is 5 ms.
float jitter_ms(const FrameStat& s) {
    if (s.frames == 0) return 0.0f;
    const double n = static_cast<double>(s.frames);
    const double mean = s.sum_ms / n;
    const double variance = s.sum_sq_ms / n - mean * mean;
    // Rounding, or sums that don't fit together, can push the variance below zero; the clamp keeps
    // the root from becoming NaN.
    return std::sqrt(static_cast<float>(variance > 0.0 ? variance : 0.0));
}

namespace {

// The middle of a histogram bucket: 50 buckets of 1 ms, ten of 5 ms up to 100 ms, sixteen of 25 ms
// up to 500 ms, and one open bucket that counts as 600 ms. Bucket 52 covers 60 to 65 ms and gives
// 62.5. low_fps relies on these borders matching the ones used when the file was written.
double bucket_mid_ms(size_t bucket) {
    if (bucket < 50) return static_cast<double>(bucket) + 0.5;
    if (bucket < 60) return 50.0 + 5.0 * static_cast<double>(bucket - 50) + 2.5;
    if (bucket < 76) return 100.0 + 25.0 * static_cast<double>(bucket - 60) + 12.5;
    return 600.0;
}

std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // Trailing spaces leave `i` equal to `start`, and no empty token is added.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Unsigned: an optional "+" and decimal digits; anything else, or out of
// range, reads as 0.
uint64_t unsigned_field(const std::vector<std::string_view>& t, size_t i) {
    if (i >= t.size()) return 0;
    std::string_view s = t[i];
    // from_chars does not accept a plus sign, so it is removed first.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    uint64_t v = 0;
    if (s.empty()) return 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole token must be consumed: "12x" reads as 0, not as 12.
    return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

// The same rules as unsigned_field, but a minus sign is accepted; map cells west or south of the
// origin have negative indexes.
int32_t signed_field(const std::vector<std::string_view>& t, size_t i) {
    if (i >= t.size()) return 0;
    std::string_view s = t[i];
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    int32_t v = 0;
    if (s.empty()) return 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

double decimal_field(const std::vector<std::string_view>& t, size_t i) {
    if (i >= t.size() || t[i].empty()) return 0;
    // strtod needs a terminated string, which a view into the file's text is not, hence the copy.
    // It also accepts "inf" and "nan", which the finite test turns into 0.
    std::string s(t[i]);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v) ? v : 0;
}

}  // namespace

// Averages the slowest share of the frames, walking the buckets from the slowest down. With 1000
// frames and fraction 0.01 it wants 10; if bucket 76 holds 4 and bucket 60 holds 20, it takes 4 at
// 600 ms and 6 at 112.5 ms, a mean of 307.5 ms or about 3.3 fps.
float low_fps(const std::array<uint32_t, 77>& h, float fraction) {
    uint64_t total = 0;
    for (uint32_t c : h) total += c;
    if (total == 0) return 0.0f;
    const float want_f = fraction * static_cast<float>(total);
    // Converting a float too large for the integer type is undefined, so such a value is capped
    // first. Otherwise the fraction is cut off: 2.5 frames become 2.
    uint64_t want = want_f >= 1.8446744e19f ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(want_f);
    // A short history still uses its slowest frame: 1% of 50 frames is 0.5, which was cut to 0.
    if (want < 1) want = 1;
    uint64_t taken = 0;
    double sum = 0.0;
    for (size_t b = h.size(); b-- > 0 && taken < want;) {
        const uint64_t count = h[b];
        if (count == 0) continue;
        const uint64_t take = count < want - taken ? count : want - taken;
        sum += static_cast<double>(take) * bucket_mid_ms(b);
        taken += take;
    }
    // Divides by the frames really taken, which is less than `want` if the histogram runs out
    // first.
    const float mean = static_cast<float>(sum / static_cast<double>(taken));
    return mean == 0.0f ? 0.0f : 1000.0f / mean;
}

InsightData read_insight_data(std::string_view text, Notes& notes) {
    InsightData d;
    size_t skipped = 0, first_skipped = 0, line_no = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines are skipped, so the note gives the line's place in the file.
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> t = tokens(line);
        if (t.empty()) continue;
        const std::string_view kind = t[0];
        bool used = true;
        if (kind == "sess") {
            d.sessions = unsigned_field(t, 1);
            d.play_ms = unsigned_field(t, 2);
        } else if (kind == "cost") {
            d.cost_ticks = unsigned_field(t, 1);
            d.cost_us = unsigned_field(t, 2);
        } else if (kind == "tier") {
            const uint64_t index = unsigned_field(t, 1);
            // There are five tiers, 0 to 4; a larger index would write outside the array.
            if (index > 4) {
                used = false;
            } else {
                // Starts from an empty record and replaces the stored one, so missing fields stay
                // 0 and a repeated tier line wins over the earlier one.
                TierRecord r;
                r.time_ms = unsigned_field(t, 2);
                r.auto_ms = unsigned_field(t, 3);
                r.stat = {unsigned_field(t, 4), decimal_field(t, 5), decimal_field(t, 6), unsigned_field(t, 7)};
                if (t.size() > 8) {
                    std::string_view h = t[8];
                    // Cuts one number off the front of the list per bucket. A short list leaves
                    // the remaining buckets 0 and numbers beyond the 77th are ignored. In "5,,7"
                    // the empty part counts as 0, so the 7 still lands in bucket 2.
                    for (size_t b = 0; b < r.histogram.size(); ++b) {
                        size_t comma = h.find(',');
                        std::vector<std::string_view> part{h.substr(0, comma)};
                        const uint64_t v = unsigned_field(part, 0);
                        r.histogram[b] = v > UINT32_MAX ? 0 : static_cast<uint32_t>(v);
                        if (comma == std::string_view::npos) break;
                        h = h.substr(comma + 1);
                    }
                }
                d.tiers[index] = r;
            }
        } else if (kind == "ctx" && t.size() >= 6) {
            d.conditions[std::string(t[1])] = {unsigned_field(t, 2), decimal_field(t, 3), decimal_field(t, 4),
                                               unsigned_field(t, 5)};
        } else if (kind == "cell" && t.size() >= 6) {
            // A cell line carries no sum of squares, so that member is set to 0 and jitter_ms has
            // no meaning for a cell.
            d.cells[{signed_field(t, 1), signed_field(t, 2)}] = {unsigned_field(t, 3), decimal_field(t, 4), 0,
                                                                  unsigned_field(t, 5)};
        } else if (kind == "bench" && t.size() >= 5) {
            // The benchmark history; results.txt holds the same runs in full.
        } else {
            // A "v" line is accepted without reading its value. Lines of a known kind with too few
            // fields also arrive here and are counted as skipped.
            used = kind == "v";
        }
        if (!used && skipped++ == 0) first_skipped = line_no;
    }
    // The totals come from the tiers alone; conditions and cells hold their own statistics and are
    // not added, so the sums here don't mix the three groupings.
    for (const TierRecord& r : d.tiers) {
        d.overall.frames += r.stat.frames;
        d.overall.sum_ms += r.stat.sum_ms;
        d.overall.sum_sq_ms += r.stat.sum_sq_ms;
        d.overall.hitches += r.stat.hitches;
    }
    if (skipped)
        notes.push_back("insights/data.txt: " + std::to_string(skipped) + " line" + (skipped == 1 ? "" : "s") +
                        " not understood and left out (the first is line " + std::to_string(first_skipped) + ")");
    return d;
}

}  // namespace report

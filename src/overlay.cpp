// The overlay renderer. One refresh, in order: turn off when `overlay` is
// off; make up to six textures and poll the pending ones; once the panel and
// the white "0" are ready, build the text lines, lay them out with the graph
// under them and place the images, the panel first.
//
// [SECTION] textures: names and images
// [SECTION] text lines
// [SECTION] build queue
// [SECTION] layout
// [SECTION] refresh and release
#include "overlay.h"

#include "fps_state.h"
#include "fw_game.h"
#include "fw_tiers.h"
#include "overlay_font.h"

#include "fmt.h"
#include "link.h"
#include "log.h"
#include "num.h"

#include <initializer_list>
#include <optional>
#include <span>

namespace fps {

using quorl::rt::RuntimeError;
using quorl::rt::Str;
using quorl::rt::String;
using quorl::rt::Vec;

namespace {

constexpr uint8_t kPanelRgba[4] = {8, 10, 16, 150};
constexpr uint8_t kBarAlpha = 235;
constexpr uint8_t kLineRgba[4] = {255, 255, 255, 90};
constexpr uint8_t kOutlineAlpha = 200;

float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float larger(float a, float b) { return a > b ? a : b; }

void make_key(char (&key)[4], uint32_t code, uint8_t colour) {
    key[0] = static_cast<char>(code);
    key[1] = static_cast<char>(code >> 8);
    key[2] = static_cast<char>(code >> 16);
    key[3] = static_cast<char>(colour);
}

uint32_t key_code(const OverlayTexture& t) {
    return static_cast<uint8_t>(t.key[0]) | static_cast<uint8_t>(t.key[1]) << 8 | static_cast<uint8_t>(t.key[2]) << 16;
}
uint8_t key_colour(const OverlayTexture& t) { return static_cast<uint8_t>(t.key[3]); }

}  // namespace

Str texture_key(const OverlayTexture& t) { return Str(t.key, sizeof t.key); }

// ---- [SECTION] textures: names and images -----------------------------------

void texture_name(String& out, Str prefix, uint32_t code, uint8_t colour, uint32_t counter) {
    out.clear();
    out.append("qfps");
    out.append(prefix);
    const char letter[2] = {kColourLetters[colour < kColourCount ? colour : kWhite], 0};
    switch (code) {
    case kPanelCode: out.append("_panel"); break;
    case kLineCode: out.append("_line"); break;
    case kBarCode:
        out.append("_bar");
        out.append(letter);
        break;
    default: quorl::rt::format_to(out, "_{}{:02x}", Str(letter), code); break;
    }
    if (counter > 0) quorl::rt::format_to(out, "_{}", counter);
}

namespace {

void fill_solid(Vec<char>& out, const uint8_t (&rgba)[4]) {
    out.clear();
    for (uint32_t i = 0; i < kSolidSide * kSolidSide; ++i)
        for (uint8_t b : rgba) out.push(static_cast<char>(b));
}

// A cell of the 7×9 grid: the glyph's pixel (column − 1, row − 1), or the border.
bool cell_ink(uint64_t word, int column, int row) {
    if (column < 1 || row < 1 || column > static_cast<int>(kGlyphColumns) || row > static_cast<int>(kGlyphRows))
        return false;
    return glyph_ink(word, static_cast<uint32_t>(column - 1), static_cast<uint32_t>(row - 1));
}

// Each cell is kCellPixels square: a cell row's first pixel row is made cell
// by cell and copied down, so that a glyph costs a few thousand
// instructions (a whole font is made in the first seconds, six a call).
void fill_glyph(Vec<char>& out, uint64_t word, const Rgb& ink) {
    constexpr uint32_t kColumns = kGlyphWidth / kCellPixels;
    constexpr uint32_t kRows = kGlyphHeight / kCellPixels;
    constexpr size_t kRowBytes = kGlyphWidth * 4;
    out.clear();
    char* p = out.extend(kRowBytes * kGlyphHeight);  // every byte written below
    for (int row = 0; row < static_cast<int>(kRows); ++row) {
        const char* first = p;
        for (int column = 0; column < static_cast<int>(kColumns); ++column) {
            char rgba[4] = {0, 0, 0, 0};
            if (cell_ink(word, column, row)) {
                rgba[0] = static_cast<char>(ink.r);
                rgba[1] = static_cast<char>(ink.g);
                rgba[2] = static_cast<char>(ink.b);
                rgba[3] = static_cast<char>(255);
            } else {
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) edge = edge || cell_ink(word, column + dx, row + dy);
                if (edge) rgba[3] = static_cast<char>(kOutlineAlpha);
            }
            for (uint32_t i = 0; i < kCellPixels; ++i, p += 4) __builtin_memcpy(p, rgba, 4);
        }
        for (uint32_t i = 1; i < kCellPixels; ++i, p += kRowBytes) __builtin_memcpy(p, first, kRowBytes);
    }
}

}  // namespace

void texture_image(Vec<char>& out, uint32_t code, uint8_t colour, uint32_t* width, uint32_t* height) {
    const Rgb& c = kPalette[colour < kColourCount ? colour : kWhite];
    *width = kSolidSide;
    *height = kSolidSide;
    switch (code) {
    case kPanelCode: fill_solid(out, kPanelRgba); return;
    case kLineCode: fill_solid(out, kLineRgba); return;
    case kBarCode: fill_solid(out, {c.r, c.g, c.b, kBarAlpha}); return;
    default:
        *width = kGlyphWidth;
        *height = kGlyphHeight;
        fill_glyph(out, font_word(code), c);
        return;
    }
}

// ---- [SECTION] text lines ---------------------------------------------------

namespace {

// A value of a span's template: a text, a count, or a number with fixed
// decimals. Spans are written straight into the line buffer, so that a
// refresh allocates nothing once the buffers have grown.
struct Piece {
    enum class Kind : uint8_t { Text, Count, Fixed } kind;
    Str text;
    uint64_t count = 0;
    float value = 0.0f;
    unsigned decimals = 0;

    Piece(Str t) : kind(Kind::Text), text(t) {}
    Piece(uint64_t n) : kind(Kind::Count), count(n) {}
};
Piece fixed(float v, unsigned decimals) {
    Piece p(Str{});
    p.kind = Piece::Kind::Fixed;
    p.value = v;
    p.decimals = decimals;
    return p;
}

class LineWriter {
public:
    explicit LineWriter(OverlayText& t) : m_t(t) { m_t.clear(); }

    void line() { m_t.line_starts.push(static_cast<uint32_t>(m_t.spans.size())); }

    // One span of `colour`: the template with each "{}" replaced by the next piece.
    void span(uint8_t colour, Str tmpl, std::initializer_list<Piece> pieces = {}) {
        const size_t start = m_t.bytes.size();
        const Piece* next = pieces.begin();
        size_t from = 0;  // the template's text not yet written starts here
        for (size_t i = 0; i + 1 < tmpl.size() && next != pieces.end(); ++i) {
            if (tmpl[i] == '{' && tmpl[i + 1] == '}') {
                quorl::rt::append_short(m_t.bytes, tmpl.data() + from, i - from);
                put(*next++);
                from = ++i + 1;
            }
        }
        quorl::rt::append_short(m_t.bytes, tmpl.data() + from, tmpl.size() - from);
        m_t.spans.push(TextSpan{colour, static_cast<uint32_t>(start), static_cast<uint32_t>(m_t.bytes.size() - start)});
    }

private:
    void put(const Piece& p) {
        switch (p.kind) {
        case Piece::Kind::Text: quorl::rt::append_short(m_t.bytes, p.text.data(), p.text.size()); break;
        case Piece::Kind::Count: quorl::rt::append_u64(m_t.bytes, p.count); break;
        case Piece::Kind::Fixed: quorl::rt::append_fixed(m_t.bytes, static_cast<double>(p.value), p.decimals); break;
        }
    }
    OverlayText& m_t;
};

// Green at 95% of the target or more, yellow at 75% or more, else red.
uint8_t rate_colour(float rate, float target) {
    if (rate >= 0.95f * target) return kGood;
    if (rate >= 0.75f * target) return kWarn;
    return kBad;
}

uint8_t stutter_colour(float pct) { return pct < 1.0f ? kGood : pct < 3.0f ? kWarn : kBad; }

}  // namespace

void build_overlay_text(const FpsState& s, uint64_t now_ms, OverlayText& out) {
    const FpsSettings& set = s.settings;
    const float target = set.target_fps;
    const FrameStats& st = s.stats;
    const float smoothed = s.smoothed_ms ? *s.smoothed_ms : 0.0f;
    const float fps = s.smoothed_ms && *s.smoothed_ms > 0.0f ? 1000.0f / *s.smoothed_ms : 0.0f;
    LineWriter w(out);

    w.line();
    w.span(rate_colour(fps, target), "{}", {fixed(fps, 0)});
    w.span(kWhite, " FPS ");
    w.span(rate_colour(fps, target), "{}", {fixed(smoothed, 1)});
    w.span(kLabel, " MS");

    w.line();
    w.span(kLabel, "AVG ");
    w.span(rate_colour(st.avg_fps, target), "{}", {fixed(st.avg_fps, 1)});
    w.span(kLabel, "  1% ");
    w.span(rate_colour(st.low1_fps, target), "{}", {fixed(st.low1_fps, 1)});
    w.span(kLabel, "  0.1% ");
    w.span(rate_colour(st.low01_fps, target), "{}", {fixed(st.low01_fps, 1)});

    if (set.full_stats) {
        w.line();
        w.span(kLabel, "MED {}  P99 {}  MAX {}  JIT {}",
               {fixed(st.median_ms, 1), fixed(st.p99_ms, 1), fixed(st.max_ms, 0), fixed(st.jitter_ms, 1)});
        w.line();
        w.span(kLabel, "STUTTER ");
        w.span(stutter_colour(st.stutter_pct), "{}%", {fixed(st.stutter_pct, 1)});
        w.span(kLabel, "  HITCHES {}", {s.rows_taken});
    }

    w.line();
    w.span(kLabel, "TIER ");
    w.span(kWhite, tier_name(s.tier));
    if (damping(s, now_ms))
        w.span(kWarn, "  DAMP");
    else if (s.density_scale < 0.999f)
        w.span(kWarn, "  GUARD");
    if (set.auto_tune) {
        w.span(kLabel, "  AUTO {}", {fixed(target, 0)});
        const Governor& g = s.governor;
        if (lock_in_force(g, now_ms))
            w.span(kLabel, " (NO {})", {tier_name(static_cast<uint32_t>(g.locked_tier))});
    } else {
        w.span(kLabel, "  TARGET {}", {fixed(target, 0)});
    }

    if (set.full_stats) {
        w.line();
        w.span(kLabel, "PED {}  VEH {}  OBJ {}  MOD {} MS/S",
               {s.pools.peds, s.pools.vehicles, s.pools.objects,
                fixed(static_cast<float>(s.cost_last_second_us) / 1000.0f, 2)});
    }

    if (set.tips && !s.insights.advice.empty()) {
        w.line();
        w.span(kWarn, "TIP ");
        w.span(kWhite, s.insights.advice[0].title.view());
    }

    if (s.benchmark) {
        const BenchRun& b = *s.benchmark;
        const uint64_t left_ms = quorl::rt::elapsed(quorl::rt::elapsed(b.start_ms, now_ms), b.duration_ms);
        w.line();
        w.span(kWarn, "BENCHMARK {}S  {} FRAMES", {left_ms / 1000, static_cast<uint64_t>(b.samples.size())});
    }
}

// ---- [SECTION] build queue --------------------------------------------------

namespace {

void seed_queue(OverlayState& o) {
    Vec<TextureJob>& q = o.queue;
    q.push({kPanelCode, kWhite, kFirstTries});
    q.push({kLineCode, kWhite, kFirstTries});
    for (uint8_t c = 0; c < kColourCount; ++c) q.push({kBarCode, c, kFirstTries});
    for (uint8_t c = 0; c < kColourCount; ++c) {
        Str set = c == kWhite || c == kLabel ? Str(kOverlayCharacters) : Str(kFigureCharacters);
        for (char ch : set)
            if (has_glyph(static_cast<unsigned char>(ch))) q.push({static_cast<unsigned char>(ch), c, kFirstTries});
    }
    o.queue_seeded = true;
}

// Takes up to six jobs from the front: each one's texture is made and, when
// the game takes it, waits in the map as pending; a refused one goes to the
// back with one try less, or is given up after its last. Kept out of line so
// that bench/overlay_callgrind.sh can tell this one-off work apart.
[[gnu::noinline]] void create_textures(OverlayState& o, quorl::Runtime& r) {
    const GameApi& g = game();
    const size_t take = o.queue.size() < kCreatesPerRefresh ? o.queue.size() : kCreatesPerRefresh;
    for (size_t i = 0; i < take; ++i) {
        TextureJob job = o.queue[0];
        o.queue.remove(0);
        uint32_t width = 0, height = 0;
        texture_image(o.pixels, job.code, job.colour, &width, &height);
        String name;
        texture_name(name, o.prefix.view(), job.code, job.colour, o.name_counter);
        Result<int32_t> slot =
            g.create_texture_dictionary(r, name.view(), width, height, Str(o.pixels.data(), o.pixels.size()));
        if (slot) {
            OverlayTexture t;
            make_key(t.key, job.code, job.colour);
            t.slot = *slot;
            t.status = TextureStatus::Pending;
            t.tries = job.tries;
            t.name = static_cast<String&&>(name);
            const OverlayTexture& put = o.textures.put(static_cast<OverlayTexture&&>(t));
            ++o.textures_changed;
            o.none_pending = false;
            const uint32_t index = texture_code_index(job.code);
            if (index < kTextureCodes && job.colour < kColourCount)
                o.texture_at[job.colour][index] = static_cast<uint16_t>(&put - o.textures.begin() + 1);
        } else if (job.tries > 1) {
            o.queue.push({job.code, job.colour, static_cast<uint8_t>(job.tries - 1)});
        } else {
            quorl::rt::log_fmt("quorl_fps: overlay texture {} gave up: {}", name.view(), slot.error());
        }
    }
}

// Loaded textures become ready; a failed load is released and made again
// under a new name, with at most 20 tries left and one less than before;
// after its last try the texture is given up.
void poll_textures(OverlayState& o, quorl::Runtime& r) {
    if (o.none_pending) return;
    const GameApi& g = game();
    bool pending = false;
    for (size_t i = 0; i < o.textures.size(); ++i) {
        OverlayTexture& t = o.textures[i];
        if (t.status != TextureStatus::Pending) continue;
        std::optional<quorl::TextureLoad> load = g.texture_load(t.slot);
        if (!load || *load == quorl::TextureLoad::Loading) {
            pending = true;
            continue;
        }
        ++o.textures_changed;
        if (*load == quorl::TextureLoad::Loaded) {
            t.status = TextureStatus::Ready;
            continue;
        }
        g.release_texture_dictionary(r, t.slot);
        t.status = TextureStatus::Dropped;
        t.slot = -1;
        ++o.name_counter;
        if (t.tries > 1) {
            const uint8_t left = t.tries - 1 < kRetryTries ? static_cast<uint8_t>(t.tries - 1) : kRetryTries;
            o.queue.push({key_code(t), key_colour(t), left});
        } else {
            quorl::rt::log_fmt("quorl_fps: overlay texture {} gave up: {}", t.name.view(),
                               RuntimeError::refused("the game did not load the texture"));
        }
    }
    o.none_pending = !pending;
}

[[gnu::always_inline]] inline size_t find_texture(const OverlayState& o, uint32_t code, uint8_t colour) {
    const uint32_t index = texture_code_index(code);
    if (index >= kTextureCodes || colour >= kColourCount || o.texture_at[colour][index] == 0) return TextureMap::npos;
    return o.texture_at[colour][index] - 1u;
}

bool ready(const OverlayState& o, uint32_t code, uint8_t colour) {
    const size_t at = find_texture(o, code, colour);
    return at != TextureMap::npos && o.textures[at].status == TextureStatus::Ready;
}

// Nothing pending, nothing ready, nothing left to try.
bool all_failed(const OverlayState& o) {
    if (!o.queue.empty()) return false;
    for (const OverlayTexture& t : o.textures)
        if (t.status != TextureStatus::Dropped) return false;
    return true;
}

}  // namespace

// ---- [SECTION] layout -------------------------------------------------------

namespace {

constexpr size_t kNone = TextureMap::npos;

// The texture that draws (code, colour): that colour's when ready, else the
// white one when ready, else none.
[[gnu::always_inline]] inline size_t drawable(const OverlayState& o, uint32_t code, uint8_t colour) {
    const size_t at = find_texture(o, code, colour);
    if (at != kNone && o.textures[at].status == TextureStatus::Ready) return at;
    if (colour == kWhite) return kNone;
    const size_t white = find_texture(o, code, kWhite);
    return white != kNone && o.textures[white].status == TextureStatus::Ready ? white : kNone;
}

void add(OverlayState& o, size_t texture, float x, float y, float width, float height) {
    if (texture != kNone) o.placements.push(Placement{static_cast<uint32_t>(texture), x, y, width, height});
}

// The glyph table, made again after a texture changed.
void update_glyph_table(OverlayState& o) {
    if (o.drawn_changes == o.textures_changed + 1) return;
    for (uint8_t colour = 0; colour < kColourCount; ++colour)
        for (uint32_t c = 0; c < 0x60; ++c) {
            const size_t at = drawable(o, c + 0x20, colour);
            o.glyph_drawn[colour][c] = static_cast<uint16_t>(at == kNone ? 0 : at + 1);
        }
    o.drawn_changes = o.textures_changed + 1;
}

// Glyph textures are keyed by the capitals' code points for letters.
uint32_t glyph_code(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// The main window's recent(160) in two parts, oldest first.
struct GraphSamples {
    std::span<const float> first, second;
    size_t size() const { return first.size() + second.size(); }
};

// n bytes compared eight at a time (the last eight may overlap the ones
// before), shorter ones one by one.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, size_t n) {
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    uint64_t wa, wb;
    for (size_t i = 0; i + 8 < n; i += 8) {
        __builtin_memcpy(&wa, a + i, 8);
        __builtin_memcpy(&wb, b + i, 8);
        if (wa != wb) return false;
    }
    __builtin_memcpy(&wa, a + n - 8, 8);
    __builtin_memcpy(&wb, b + n - 8, 8);
    return wa == wb;
}

// Whether line `l` of `a` and line `l` of `b` hold the same characters in
// the same colours (the spans' bounds aside).
bool same_line(const OverlayText& a, const OverlayText& b, size_t l) {
    size_t ka = a.line_starts[l], kb = b.line_starts[l];
    const size_t ea = a.line_end(l), eb = b.line_end(l);
    if (ea - ka != eb - kb) return false;
    for (; ka < ea; ++ka, ++kb) {
        const TextSpan& sa = a.spans[ka];
        const TextSpan& sb = b.spans[kb];
        if (sa.colour != sb.colour || sa.length != sb.length) return false;
        // A span's few bytes compared here: cheaper than the host's compare call.
        const char* pa = a.bytes.data() + sa.start;
        const char* pb = b.bytes.data() + sb.start;
        if (!same_bytes(pa, pb, sa.length)) return false;
    }
    return true;
}

// The panel's images in drawing order, the panel first: text lines from
// (x + m, y + m), then the graph below them, then the panel sized to hold it all.
// A text line the same as the shown one, laid out from the same place with
// the same textures, takes the shown line's placements.
void lay_out(const FpsState& s, OverlayState& o) {
    const float sc = clamp(o.scale, 0.75f, 6.0f);
    const float m = 4.0f * sc;
    const float advance = 6.0f * sc;
    o.placements.clear();
    o.line_places.clear();
    o.line_widths.clear();
    o.placements.push(Placement{static_cast<uint32_t>(find_texture(o, kPanelCode, kWhite)), o.x, o.y, 0, 0});

    const OverlayText& t = o.text;
    const OverlayText& before = o.shown_text;
    const bool reuse = !o.shown.empty() && o.shown_x == o.x && o.shown_y == o.y && o.shown_scale == o.scale &&
                       o.shown_textures_changed == o.textures_changed;
    float pen_y = o.y + m;
    float widest = 0.0f;
    for (size_t l = 0; l < t.lines(); ++l) {
        o.line_places.push(static_cast<uint32_t>(o.placements.size()));
        float width = 0.0f;
        if (reuse && l < before.lines() && same_line(t, before, l)) {
            const uint32_t from = o.shown_line_places[l];
            const uint32_t to = o.shown_line_places[l + 1];
            o.placements.append(o.shown.data() + from, to - from);
            width = o.shown_line_widths[l];
        } else {
            // Characters below 0x20 or beyond ASCII have no glyph.
            update_glyph_table(o);
            float pen_x = o.x + m;
            for (size_t k = t.line_starts[l]; k < t.line_end(l); ++k) {
                const TextSpan& span = t.spans[k];
                const uint16_t* drawn = span.colour < kColourCount ? o.glyph_drawn[span.colour] : nullptr;
                for (char ch : t.text(span)) {
                    const unsigned char c = static_cast<unsigned char>(ch);
                    if ((c & 0xC0) == 0x80) continue;  // inside a multi-byte character
                    if (c != ' ') {
                        const uint32_t code = glyph_code(c);
                        const size_t at = code < 0x20 || code >= 0x80 ? kNone
                                          : drawn != nullptr       ? size_t(drawn[code - 0x20]) - 1
                                                                   : drawable(o, code, span.colour);
                        add(o, at, pen_x, pen_y, 7.0f * sc, 9.0f * sc);
                    }
                    pen_x += advance;
                }
            }
            width = pen_x - o.x;
        }
        o.line_widths.push(width);
        widest = larger(widest, width);
        pen_y += 11.0f * sc;
    }
    o.line_places.push(static_cast<uint32_t>(o.placements.size()));

    if (s.settings.graph) {
        const float columns = static_cast<float>(o.graph_columns);
        const float w = larger(1.5f * sc, 1.0f);
        const float target_ms = 1000.0f / larger(s.settings.target_fps, 1.0f);
        const float top_ms = larger(2.5f * target_ms, 1.0f);
        const float height = o.graph_height * 0.5f * sc;
        const float bottom = pen_y + sc + height;

        GraphSamples g;
        s.main_window.recent(160, &g.first, &g.second);
        const size_t n = g.size() < o.graph_columns ? g.size() : o.graph_columns;
        const size_t bars[3] = {drawable(o, kBarCode, kGood), drawable(o, kBarCode, kWarn),
                                drawable(o, kBarCode, kBad)};
        o.placements.reserve(o.placements.size() + n + 1);
        // The newest n samples, oldest first.
        const size_t older = g.size() - n;
        const std::span<const float> newest[2] = {
            older < g.first.size() ? g.first.subspan(older) : std::span<const float>{},
            older < g.first.size() ? g.second : g.second.subspan(older - g.first.size())};
        // With every bar's texture there, the bars are written in place.
        const bool all_bars = bars[0] != kNone && bars[1] != kNone && bars[2] != kNone;
        Placement* out = all_bars ? o.placements.extend(n) : nullptr;
        // Columns are whole numbers well below 2^24, which a float counts exactly.
        const float left = o.x + m;
        const float good_ms = 1.1f * target_ms, bad_ms = 2.0f * target_ms;
        float column = static_cast<float>(o.graph_columns - n);
        size_t i = 0;
        for (const std::span<const float> part : newest) {
            for (const float ms : part) {
                const float h = clamp(ms / top_ms, 0.02f, 1.0f) * height;
                const size_t bar = bars[ms <= good_ms ? 0 : ms > bad_ms ? 2 : 1];
                if (out != nullptr)
                    out[i] = Placement{static_cast<uint32_t>(bar), left + column * w, bottom - h, w, h};
                else
                    add(o, bar, left + column * w, bottom - h, w, h);
                ++i;
                column += 1.0f;
            }
        }
        const float line_y = bottom - height * target_ms / top_ms;
        const float line_h = larger(sc, 1.0f);
        add(o, drawable(o, kLineCode, kWhite), o.x + m, line_y, columns * w, line_h);
        widest = larger(widest, m + columns * w);
        // The panel holds the whole graph, whose bottom is below the target line.
        pen_y = larger(bottom, line_y + line_h);
    }

    Placement& panel = o.placements[0];
    panel.width = widest + m;
    panel.height = pen_y - o.y + m;
}

}  // namespace

// ---- [SECTION] refresh and release ------------------------------------------

namespace {

void turn_off(FpsState& s, Str why) {
    quorl::rt::log_fmt("quorl_fps: overlay off: {}", why);
    s.settings.overlay = false;
}

void remove_slots(quorl::Runtime& r, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) game().remove_image(r, kOverlayFirstSlot + i);
}

// The images layer's slots are not known to show what the overlay last placed.
void forget_shown(OverlayState& o) {
    o.shown.clear();
    o.shown_text.clear();
}

// Removes what the last refresh placed.
void hide(FpsState& s, quorl::Runtime& r) {
    if (!s.images_placed) return;
    if (s.overlay) {
        remove_slots(r, 0, s.overlay->slots_used);
        s.overlay->slots_used = 0;
        forget_shown(*s.overlay);
    }
    s.images_placed = false;
}

// The same texture, place and size, bit for bit.
[[gnu::always_inline]] inline bool same_placement(const Placement& a, const Placement& b) {
    static_assert(sizeof(Placement) == 20);
    uint64_t wa[2], wb[2];
    uint32_t ta, tb;
    __builtin_memcpy(wa, &a, 16);
    __builtin_memcpy(wb, &b, 16);
    __builtin_memcpy(&ta, reinterpret_cast<const char*>(&a) + 16, 4);
    __builtin_memcpy(&tb, reinterpret_cast<const char*>(&b) + 16, 4);
    return wa[0] == wb[0] && wa[1] == wb[1] && ta == tb;
}

// The same place and size, bit for bit.
[[gnu::always_inline]] inline bool same_place(const Placement& a, const Placement& b) {
    static_assert(sizeof(quorl::ImagePlace) == 16 && offsetof(Placement, x) == 4);
    uint64_t wa[2], wb[2];
    __builtin_memcpy(wa, &a.x, 16);
    __builtin_memcpy(wb, &b.x, 16);
    return wa[0] == wb[0] && wa[1] == wb[1];
}

// Places the images in the slots from the first one up, then removes the
// slots the last refresh used beyond them. Runs of images the same as shown
// (each texture under the same name: no entry changed since) are placed
// again as they are, which keeps the layer's order and text what placing
// them anew gives. A placement that stops part-way keeps the highest slot
// count, so that the next refresh or the turn-off removes every image placed.
void place(FpsState& s, OverlayState& o, quorl::Runtime& r) {
    const GameApi& g = game();
    const uint32_t count = static_cast<uint32_t>(o.placements.size());
    const bool names_held = o.shown_textures_changed == o.textures_changed;
    const uint32_t known = !names_held ? 0 : o.shown.size() < count ? static_cast<uint32_t>(o.shown.size()) : count;
    const Placement* const now = o.placements.data();
    const Placement* const was = o.shown.data();
    uint32_t i = 0;
    while (i < count) {
        // A run of images the same as shown, placed again as they are; or
        // else a run with the textures shown at new places, moved.
        const uint32_t from = i;
        uint32_t end = i;
        while (end < known && same_placement(now[end], was[end])) ++end;
        if (end > from) {
            i += g.place_images_again(r, kOverlayFirstSlot + from, end - from);
        } else {
            while (end < known && now[end].texture == was[end].texture && !same_place(now[end], was[end])) ++end;
            o.moves.clear();
            quorl::ImagePlace* const moved = o.moves.extend(end - from);
            for (uint32_t k = from; k < end; ++k) __builtin_memcpy(&moved[k - from], &now[k].x, sizeof *moved);
            if (end > from) i += g.move_images(r, kOverlayFirstSlot + from, o.moves.span());
        }
        if (end > from && i == end) continue;
        // Placed anew: a new or changed texture, a slot not shown, or one
        // the layer did not take in a run.
        const Placement& p = o.placements[i];
        const Str name = o.textures[p.texture].name.view();
        quorl::rt::Status st = g.set_image(r, kOverlayFirstSlot + i, name, name, p.x, p.y, p.width, p.height);
        if (!st) {
            forget_shown(o);
            if (i > o.slots_used) o.slots_used = i;
            if (i > 0) s.images_placed = true;
            if (st.error().kind == quorl::rt::ErrorKind::NotReady) return;
            quorl::rt::log_fmt("quorl_fps: overlay off: {}", st.error());
            s.settings.overlay = false;
            return;
        }
        ++i;
    }
    remove_slots(r, count, o.slots_used);
    o.slots_used = count;
    s.images_placed = true;
    // What was placed is what the layer shows now; the old buffers are kept
    // for the next refresh's capacity.
    std::swap(o.shown, o.placements);
    std::swap(o.shown_text, o.text);
    std::swap(o.shown_line_places, o.line_places);
    std::swap(o.shown_line_widths, o.line_widths);
    o.shown_x = o.x;
    o.shown_y = o.y;
    o.shown_scale = o.scale;
    o.shown_textures_changed = o.textures_changed;
}

}  // namespace

OverlayState create_overlay(Str prefix, float x, float y, float scale) {
    OverlayState o;
    o.prefix = String(prefix);
    o.x = x;
    o.y = y;
    o.scale = scale;
    return o;
}

void refresh_overlay(FpsState& s, quorl::Runtime& r, uint64_t now_ms) {
    if (!s.settings.overlay) return hide(s, r);
    if (!s.overlay) return;
    OverlayState& o = *s.overlay;
    o.x = s.settings.overlay_x;
    o.y = s.settings.overlay_y;
    o.scale = s.settings.overlay_scale;
    if (o.given_up) return turn_off(s, "overlay textures unavailable");

    if (!o.queue_seeded) seed_queue(o);
    create_textures(o, r);
    poll_textures(o, r);

    if (!ready(o, kPanelCode, kWhite) || !ready(o, '0', kWhite)) {
        if (all_failed(o)) {
            o.given_up = true;
            turn_off(s, "the game took none of the overlay textures");
        }
        return;
    }

    build_overlay_text(s, now_ms, o.text);
    lay_out(s, o);
    place(s, o, r);
}

void release_overlay(OverlayState& o, quorl::Runtime& r) {
    const GameApi& g = game();
    remove_slots(r, 0, o.slots_used);
    o.slots_used = 0;
    forget_shown(o);
    for (size_t i = 0; i < o.textures.size(); ++i) {
        OverlayTexture& t = o.textures[i];
        if (t.status == TextureStatus::Dropped) continue;
        g.release_texture_dictionary(r, t.slot);
        t.status = TextureStatus::Dropped;
        t.slot = -1;
    }
}

}  // namespace fps

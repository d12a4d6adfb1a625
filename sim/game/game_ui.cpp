#include "game_ui.h"

#include "image_number.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace sim {

namespace {

// The registered name of an in-memory file's path.
std::string name_of_path(const std::string& path) {
    std::string prefix = Timecycle::path_for("");
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// A movie file the game plays: the signature "GFX" and a version of 10 or more.
bool playable_movie(const std::string& bytes) {
    return bytes.size() >= 8 && bytes.compare(0, 3, "GFX") == 0 && static_cast<uint8_t>(bytes[3]) >= 10;
}

std::optional<std::string> string_arg(const gb::MovieArg& a) {
    if (a.type != gb::kMovieString || a.bits == 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(a.bits));
}

std::optional<int32_t> int_arg(const gb::MovieArg& a) {
    switch (a.type) {
    case gb::kMovieInt:
    case gb::kMovieUInt: return static_cast<int32_t>(static_cast<uint32_t>(a.bits));
    case gb::kMovieDouble: {
        double d;
        std::memcpy(&d, &a.bits, 8);
        if (!std::isfinite(d)) return 0;
        return static_cast<int32_t>(static_cast<int64_t>(d));
    }
    default: return std::nullopt;
    }
}

}  // namespace

uint64_t images_digest(uint64_t digest, std::string_view text) {
    // Eight bytes at a time (the last ones zero-filled), each word mixed in
    // with a multiply and a shift; the length first, so that texts that only
    // differ in trailing NULs or in where one ends differ.
    auto mix = [](uint64_t h, uint64_t w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    digest = mix(digest, text.size());
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + at, 8);
        digest = mix(digest, w);
    }
    if (at < text.size()) {
        // The last bytes as the low bytes of a word, the rest zero: read as
        // the text's last eight bytes shifted down when it has eight.
        const size_t rest = text.size() - at;
        uint64_t w = 0;
        if (text.size() >= 8) {
            std::memcpy(&w, text.data() + text.size() - 8, 8);
            w >>= 8 * (8 - rest);
        } else {
            for (size_t i = rest; i-- > 0;) w = w << 8 | static_cast<uint8_t>(text[at + i]);
        }
        digest = mix(digest, w);
    }
    return digest;
}

bool GameUi::matches(const std::string& pattern, const std::string& name) {
    // Classic wildcard matching with one backtrack point for the last '*'.
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

GameUi::GameUi(GameModule& module, Timecycle& files, const UiSetup& setup)
    : m_module(module), m_files(files), m_setup(setup) {
    m_root.ui = m_store.ui = m_loader.ui = m_textures.ui = this;
    gb::UiRoot& r = m_root.root;
    r.klass = gb::kUiRootClass;
    r.has_scene = &has_scene;
    r.add_scene = &add_scene;
    r.create_display = &create_display;
    r.attach_movie = &attach_movie;
    r.add_to_render_list = &add_to_render_list;
    gb::MovieStore& s = m_store.store;
    s.klass = gb::kMovieStoreClass;
    s.capacity = setup.movie_store_capacity;
    s.take_entry = &take_entry;
    s.give_back = &give_back;
    s.create_scene = &create_scene;
    m_entries.assign(setup.movie_store_capacity, 0);
    m_loader.loader.klass = gb::kMovieLoaderClass;
    m_loader.loader.load = &load_movie;
    gb::TextureStore& t = m_textures.store;
    t.klass = gb::kTextureStoreClass;
    t.find = &find_texture;
    t.load = &load_texture;
    t.release = &release_texture;
    m_texture_entries.assign(kTextureSlots, gb::TextureEntry{});
    m_texture_slots.resize(kTextureSlots);
    t.entries = m_texture_entries.data();
    t.count = kTextureSlots;
    m_hud.klass = kHudViewClass;
    m_hud.width = kHudWidth;
    m_hud.height = kHudHeight;
    m_views.push_back(&m_hud);
    withdraw();
    if (setup.up_after_s <= 0) {
        m_up = true;
        publish();
    }
}

GameUi::~GameUi() { withdraw(); }

void GameUi::publish() {
    if (!m_up) return;
    *m_module.at<uint64_t>(gb::kUiRoot) = reinterpret_cast<uint64_t>(&m_root.root);
    *m_module.at<uint64_t>(gb::kMovieStore) = reinterpret_cast<uint64_t>(&m_store.store);
    *m_module.at<uint64_t>(gb::kMovieLoader) = reinterpret_cast<uint64_t>(&m_loader.loader);
    *m_module.at<uint64_t>(gb::kTextureStore) = reinterpret_cast<uint64_t>(&m_textures.store);
    *m_module.at<uint64_t>(gb::kMovieViews) = reinterpret_cast<uint64_t>(m_views.data());
    *m_module.at<uint32_t>(gb::kMovieViewCount) = static_cast<uint32_t>(m_views.size());
}

void GameUi::withdraw() {
    for (uint32_t offset = gb::kMovieStore; offset < gb::kUiReservedEnd; offset += 8) *m_module.at<uint64_t>(offset) = 0;
}

void GameUi::frame(double now_s) {
    ++m_frame;
    if (!m_up && now_s >= m_setup.up_after_s) {
        m_up = true;
        publish();
    }
    bool views_changed = false;
    for (auto& s : m_scenes) {
        if (s->object.loaded || m_frame < s->made_frame + kSceneLoadFrames) continue;
        s->object.loaded = 1;
        s->object.view = &s->view.view;
        m_views.push_back(&s->view.view);
        views_changed = true;
    }
    if (views_changed) publish();
    if (m_textures_loading) {
        m_textures_loading = false;
        for (uint32_t i = 0; i < m_texture_bound; ++i) {
            if (m_texture_entries[i].state != kTextureLoading) continue;
            if (m_frame >= m_texture_slots[i].due_frame)
                finish_texture(i);
            else
                m_textures_loading = true;
        }
    }
    // An image waits for its texture's entry to change: load, finish, release.
    if (m_textures_changed) {
        m_textures_changed = false;
        for (auto& s : m_scenes) fetch_images(*s);
    }
}

const Scene* GameUi::scene_named(const std::string& name) const {
    for (const auto& s : m_scenes)
        if (s->name == name) return s.get();
    return nullptr;
}

std::vector<const Scene*> GameUi::on_screen() const {
    std::vector<const Scene*> out;
    for (uint64_t d : m_render_list) {
        auto it = m_displays.find(d);
        if (it != m_displays.end() && it->second && it->second->object.loaded) out.push_back(it->second);
    }
    return out;
}

std::optional<GameUi::TextureInfo> GameUi::texture_named(const std::string& name) const {
    for (uint32_t i = 0; i < kTextureSlots; ++i) {
        if (m_texture_entries[i].state == kTextureFree || m_texture_slots[i].name != name) continue;
        return TextureInfo{static_cast<int32_t>(i), m_texture_entries[i].state, name, m_texture_slots[i].image};
    }
    return std::nullopt;
}

Scene* GameUi::scene_of(gb::SceneObject* object) const {
    for (const auto& s : m_scenes)
        if (&s->object == object) return s.get();
    return nullptr;
}

// ---- the UI root

bool GameUi::has_scene(gb::UiRoot* root, uint32_t id) { return of(root).m_root_scenes.count(id) != 0; }

int32_t GameUi::add_scene(gb::UiRoot* root, uint32_t id, gb::SceneObject* object) {
    GameUi& ui = of(root);
    Scene* s = ui.scene_of(object);
    if (!s || s->added) return gb::kSceneRefused;
    if (ui.m_root_scenes.count(id)) return gb::kSceneIdTaken;
    ui.m_root_scenes[id] = s;
    s->id = id;
    s->added = true;
    return gb::kSceneAdded;
}

uint64_t GameUi::create_display(gb::UiRoot* root, gb::SceneObject* object) {
    GameUi& ui = of(root);
    if (!ui.scene_of(object)) return 0;
    uint64_t d = ui.m_next_display++;
    ui.m_displays[d] = nullptr;
    return d;
}

void GameUi::attach_movie(gb::UiRoot* root, uint64_t display, gb::SceneObject* object) {
    GameUi& ui = of(root);
    Scene* s = ui.scene_of(object);
    auto it = ui.m_displays.find(display);
    if (!s || it == ui.m_displays.end()) return;
    it->second = s;
    s->display = display;
}

void GameUi::add_to_render_list(gb::UiRoot* root, uint64_t display) {
    GameUi& ui = of(root);
    if (!ui.m_displays.count(display)) return;
    for (uint64_t d : ui.m_render_list)
        if (d == display) return;
    ui.m_render_list.push_back(display);
}

// ---- the movie store and loader

int32_t GameUi::take_entry(gb::MovieStore* store, uint32_t name_hash) {
    GameUi& ui = of(store);
    for (size_t i = 0; i < ui.m_entries.size(); ++i) {
        if (ui.m_entries[i] != 0) continue;
        // A hash of 0 still takes the entry.
        ui.m_entries[i] = name_hash | 0x1'0000'0000ull;
        ++ui.m_store.store.used;
        return static_cast<int32_t>(i);
    }
    return -1;
}

void GameUi::give_back(gb::MovieStore* store, int32_t entry) {
    GameUi& ui = of(store);
    if (entry < 0 || static_cast<size_t>(entry) >= ui.m_entries.size() || ui.m_entries[entry] == 0) return;
    ui.m_entries[entry] = 0;
    --ui.m_store.store.used;
}

gb::SceneObject* GameUi::create_scene(gb::MovieStore* store, int32_t entry, const char* name, float w, float h) {
    GameUi& ui = of(store);
    try {
        if (entry < 0 || static_cast<size_t>(entry) >= ui.m_entries.size() || ui.m_entries[entry] == 0 || !name)
            return nullptr;
        std::string movie(name);
        bool loaded = false;
        for (const std::string& m : ui.m_loaded_movies) loaded = loaded || m == movie;
        if (!loaded) return nullptr;
        auto s = std::make_unique<Scene>();
        s->object.klass = gb::kSceneClass;
        s->view.view.klass = gb::kMovieViewClass;
        s->view.view.width = w;
        s->view.view.height = h;
        s->view.view.invoke = &invoke;
        s->view.scene = s.get();
        s->game = &ui;
        s->name = movie;
        s->entry = entry;
        s->width = w;
        s->height = h;
        s->made_frame = ui.m_frame;
        ui.m_scenes.push_back(std::move(s));
        return &ui.m_scenes.back()->object;
    } catch (...) {
        return nullptr;
    }
}

bool GameUi::load_movie(gb::MovieLoader* loader, const char* path) {
    GameUi& ui = of(loader);
    try {
        if (!path) return false;
        const std::string* bytes = ui.m_files.file(path);
        if (!bytes || !playable_movie(*bytes)) return false;
        ui.m_loaded_movies.push_back(name_of_path(path));
        ++ui.m_movie_loads;
        return true;
    } catch (...) {
        return false;
    }
}

// ---- the texture store

int32_t GameUi::find_texture(gb::TextureStore* store, uint32_t name_hash) {
    GameUi& ui = of(store);
    // The first entry in use of each name, indexed once after the entries
    // changed (the store writes them, the runtime only reads them).
    std::unordered_map<uint32_t, int32_t>& index = ui.m_texture_index;
    if (!ui.m_texture_indexed) {
        index.clear();
        for (uint32_t i = 0; i < ui.m_texture_bound; ++i)
            if (ui.m_texture_entries[i].state != kTextureFree)
                index.emplace(ui.m_texture_entries[i].name_hash, static_cast<int32_t>(i));
        ui.m_texture_indexed = true;
    }
    auto it = index.find(name_hash);
    return it == index.end() ? -1 : it->second;
}

int32_t GameUi::load_texture(gb::TextureStore* store, const char* path, uint32_t name_hash) {
    GameUi& ui = of(store);
    try {
        if (!path || ui.m_setup.refuse_textures || !ui.m_files.file(path)) return -1;
        int32_t slot = find_texture(store, name_hash);
        for (uint32_t i = 0; slot < 0 && i < kTextureSlots; ++i)
            if (ui.m_texture_entries[i].state == kTextureFree) slot = static_cast<int32_t>(i);
        if (slot < 0) return -1;
        ui.m_texture_entries[slot] = gb::TextureEntry{0, name_hash, kTextureLoading};
        ui.m_texture_bound = std::max(ui.m_texture_bound, static_cast<uint32_t>(slot) + 1);
        ui.m_textures_changed = true;
        ui.m_textures_loading = true;
        ui.m_texture_indexed = false;
        ui.m_texture_slots[slot] = TextureSlot{name_of_path(path), path, ui.m_frame + ui.m_setup.texture_delay_frames, {}};
        ++ui.m_texture_loads;
        if (ui.m_setup.texture_delay_frames == 0) ui.finish_texture(static_cast<uint32_t>(slot));
        return slot;
    } catch (...) {
        return -1;
    }
}

void GameUi::finish_texture(uint32_t slot) {
    TextureSlot& t = m_texture_slots[slot];
    gb::TextureEntry& e = m_texture_entries[slot];
    e.state = kTextureFailed;
    m_textures_changed = true;
    m_texture_indexed = false;
    if (!m_setup.fail_textures.empty() && matches(m_setup.fail_textures, t.name)) return;
    const std::string* bytes = m_files.file(t.path);
    auto image = std::make_shared<RgbaImage>();
    std::string why;
    if (!bytes || !read_dds(*bytes, image.get(), &why)) return;
    t.image = image;
    e.first = reinterpret_cast<uint64_t>(image.get());
    e.state = gb::kTextureStateLoaded;
}

void GameUi::release_texture(gb::TextureStore* store, int32_t slot) {
    GameUi& ui = of(store);
    if (slot < 0 || static_cast<uint32_t>(slot) >= kTextureSlots) return;
    if (ui.m_texture_entries[slot].state == kTextureFree) return;
    ui.m_texture_entries[slot] = gb::TextureEntry{};
    ui.m_texture_slots[slot] = TextureSlot{};
    ui.m_textures_changed = true;
    ui.m_texture_indexed = false;
    ++ui.m_texture_releases;
}

// ---- the scenes' movie

bool GameUi::invoke(gb::MovieView* view, const char* path, const gb::MovieArg* args, uint32_t count,
                    gb::MovieArg* result) {
    try {
        Scene& s = *reinterpret_cast<SceneView*>(view)->scene;
        std::string method = path ? path : "";
        if (s.calls.size() >= Scene::kSceneCallsKept)
            s.calls.erase(s.calls.begin(), s.calls.begin() + Scene::kSceneCallsKept / 2);
        s.calls.push_back(method);
        bool ok = false;
        if (method == "root.quorl_images") {
            ok = s.game->images_call(s, args, count);
        } else if (method == "root.quorl_set") {
            ok = s.game->set_call(s, args, count);
        } else if (method == "root.quorl_hide") {
            ok = count == 0;
            if (ok) s.menu_visible = false;
        }
        if (ok && result) *result = gb::MovieArg{gb::kMovieBool, 0, 1};
        return ok;
    } catch (...) {
        return false;
    }
}

// quorl_images(text): one image per line of at least five tab-separated
// fields, the line its key. A key shown already keeps its loader and is not
// read again; a new one is read and starts one; keys gone are dropped.
bool GameUi::images_call(Scene& s, const gb::MovieArg* args, uint32_t count) {
    if (count != 1 || args[0].type != gb::kMovieString || args[0].bits == 0) return false;
    const std::string_view text(reinterpret_cast<const char*>(args[0].bits));
    s.images_digest = images_digest(s.images_digest, text);
    ++s.images_texts;
    // Most lines are found where they were, the rest through the table of
    // the keys held and of this text's new lines. An image once taken is
    // held no more, so that a line repeated is known as such; so are new
    // lines repeated. The images move into the new list only at the end, so
    // the keys' views stay good while the text is read.
    const size_t held = s.images.size();
    LineTable& t = m_lines;
    t.reset(held + 16);
    for (size_t i = 0; i < held; ++i) t.add_held(s.images[i].key, s.images[i].key_hash);
    t.taken.assign(held, 0);
    // This text's new images, in entries kept from call to call (their
    // strings' room used again).
    std::vector<SceneImage>& fresh = t.fresh;
    size_t fresh_count = 0;
    std::vector<uint32_t>& order = t.order;  // held index, or held + fresh index
    order.clear();
    const char* const bytes = text.data();
    const size_t size = text.size();
    for (size_t start = 0; start <= size;) {
        const size_t here = order.size();
        // The key held at this place, followed by the line's end: the line
        // is that key (a key holds no line break), known without looking
        // for the end first.
        if (here < held && !t.taken[here]) {
            const std::string& key = s.images[here].key;
            const size_t k = key.size();
            if (k <= size - start && (start + k == size || bytes[start + k] == '\n') &&
                std::memcmp(bytes + start, key.data(), k) == 0) {
                t.taken[here] = 1;
                order.push_back(static_cast<uint32_t>(here));
                start += k + 1;
                continue;
            }
        }
        const void* const line_break = std::memchr(bytes + start, '\n', size - start);
        const size_t end = line_break ? static_cast<size_t>(static_cast<const char*>(line_break) - bytes) : size;
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const LineTable::Found found = t.find(line, LineTable::hash_of(line));
        if (found.key < held) {
            if (t.taken[found.key]) continue;  // repeated
            t.taken[found.key] = 1;
            order.push_back(found.key);
            continue;
        }
        if (found.key != LineTable::kNone) continue;  // a new line repeated
        // A new line: read once, if it has the five fields (four tabs at
        // least; the fifth field ends at the next tab, if any).
        std::string_view fields[5];
        bool five = true;
        for (size_t f = 0, from = 0; f < 5 && five; ++f) {
            const size_t tab = line.find('\t', from);
            five = tab != std::string_view::npos || f == 4;
            fields[f] = line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
            from = tab + 1;
        }
        if (!five) continue;
        t.insert(found, line);
        if (fresh_count == fresh.size()) fresh.emplace_back();
        SceneImage& image = fresh[fresh_count];
        image.key.assign(line);
        image.key_hash = found.hash;
        image.source.assign(fields[0]);
        image.x = image_number(fields[1]);
        image.y = image_number(fields[2]);
        image.width = image_number(fields[3]);
        image.height = image_number(fields[4]);
        image.state = SceneImage::State::Waiting;
        image.texture.reset();
        ++s.image_loads;
        order.push_back(static_cast<uint32_t>(held + fresh_count++));
    }
    // Where every image kept stays where it was, the new ones take the
    // places of those dropped (which go back to the new entries) or come
    // after; else the list is made again.
    bool in_place = true;
    for (size_t j = 0; j < order.size() && in_place; ++j) in_place = order[j] >= held || order[j] == j;
    if (in_place) {
        for (size_t j = 0; j < order.size(); ++j) {
            if (order[j] < held) continue;
            SceneImage& image = fresh[order[j] - held];
            if (j < held) {
                std::swap(s.images[j], image);
                image.texture.reset();
            } else {
                s.images.push_back(std::move(image));
            }
        }
        if (order.size() < held) s.images.erase(s.images.begin() + static_cast<ptrdiff_t>(order.size()), s.images.end());
    } else {
        std::vector<SceneImage>& next = t.spare;  // the list before the last, emptied
        next.clear();
        next.reserve(order.size());
        for (uint32_t k : order) next.push_back(std::move(k < held ? s.images[k] : fresh[k - held]));
        s.images.swap(next);
    }
    fetch_images(s);
    return true;
}

void GameUi::LineTable::reset(size_t lines) {
    keys.clear();
    hashes.clear();
    size_t size = 64;
    while (size < 2 * lines) size *= 2;
    slots.assign(size, 0);
}

// The mix of the texts' digest, from a seed of its own: a few instructions
// for eight bytes.
uint64_t GameUi::LineTable::hash_of(std::string_view line) { return images_digest(0x6A09E667F3BCC908ull, line); }

GameUi::LineTable::Found GameUi::LineTable::find(std::string_view line, uint64_t hash) const {
    const size_t mask = slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint32_t k = slots[at];
        if (k == 0) return {kNone, at, hash};
        if (hashes[k - 1] == hash && keys[k - 1] == line) return {k - 1, at, hash};
    }
}

void GameUi::LineTable::insert(const Found& where, std::string_view line) {
    keys.push_back(line);
    hashes.push_back(where.hash);
    slots[where.slot] = static_cast<uint32_t>(keys.size());
    if (2 * keys.size() > slots.size()) {  // grow: every key placed again
        slots.assign(slots.size() * 2, 0);
        const size_t mask = slots.size() - 1;
        for (size_t k = 0; k < keys.size(); ++k) {
            size_t at = hashes[k] & mask;
            while (slots[at] != 0) at = (at + 1) & mask;
            slots[at] = static_cast<uint32_t>(k + 1);
        }
    }
}

void GameUi::LineTable::add_held(std::string_view key, uint64_t hash) {
    // The keys held are all different (the list holds a line once): the
    // first free slot of the key's run is its place, found without comparing.
    // The table has room for them all (reset's size).
    const size_t mask = slots.size() - 1;
    size_t at = hash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    keys.push_back(key);
    hashes.push_back(hash);
    slots[at] = static_cast<uint32_t>(keys.size());
}

// quorl_set(title, search, position, rows, selected, help); search may be null.
bool GameUi::set_call(Scene& s, const gb::MovieArg* args, uint32_t count) {
    if (count != 6) return false;
    MenuViewCall call;
    std::optional<std::string> title = string_arg(args[0]), position = string_arg(args[2]),
                               rows = string_arg(args[3]), help = string_arg(args[5]);
    std::optional<int32_t> selected = int_arg(args[4]);
    if (!title || !position || !rows || !help || !selected) return false;
    if (args[1].type == gb::kMovieString) {
        call.search = string_arg(args[1]);
        if (!call.search) return false;
    } else if (args[1].type != gb::kMovieNull) {
        return false;
    }
    call.title = *title;
    call.position = *position;
    call.rows = *rows;
    call.help = *help;
    call.selected = *selected;
    s.menu = std::move(call);
    s.menu_visible = true;
    return true;
}

// The loaders of a scene's images: "img://{dictionary}/{texture}" is the
// dictionary's one texture once it has loaded; a dictionary the store does
// not have, or one that failed, fails the loader.
void GameUi::fetch_images(Scene& s) {
    static constexpr std::string_view kScheme = "img://";
    bool have_last = false;
    std::string_view last_dictionary;  // the last image's, in its source
    int32_t last_slot = -1;
    for (SceneImage& image : s.images) {
        if (image.state != SceneImage::State::Waiting) continue;
        size_t slash = image.source.find('/', kScheme.size());
        if (!std::string_view(image.source).starts_with(kScheme) || slash == std::string::npos) {
            image.state = SceneImage::State::Failed;
            continue;
        }
        const std::string_view dictionary = std::string_view(image.source).substr(kScheme.size(), slash - kScheme.size());
        if (!have_last || dictionary != last_dictionary) {  // most images share their neighbour's
            have_last = true;
            last_dictionary = dictionary;
            last_slot = find_texture(&m_textures.store, gb::name_hash(dictionary.data(), dictionary.size()));
        }
        const int32_t slot = last_slot;
        if (slot < 0) {
            image.state = SceneImage::State::Failed;
            continue;
        }
        uint32_t state = m_texture_entries[slot].state;
        if (state == gb::kTextureStateLoaded) {
            image.state = SceneImage::State::Loaded;
            image.texture = m_texture_slots[slot].image;
        } else {
            for (uint32_t failed : gb::kTextureStatesFailed)
                if (state == failed) image.state = SceneImage::State::Failed;
        }
    }
}

}  // namespace sim

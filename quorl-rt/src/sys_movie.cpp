// Scenes of the runtime's movie in the game's UI: load, show and call.
#include "movie.h"

#include "engine.h"
#include "fmt.h"
#include "memory_file.h"
#include "ui_movie.h"
#include "ui_objects.h"

#include <optional>

namespace quorl::rt {

namespace {

namespace gb = game_build;

// The UI root, with every function the runtime calls on it.
struct Root {
    // The address stays an integer until a call is made; self() turns it into the pointer that
    // each of these functions takes first.
    uint64_t object = 0;
    decltype(gb::UiRoot::has_scene) has_scene = nullptr;
    decltype(gb::UiRoot::add_scene) add_scene = nullptr;
    decltype(gb::UiRoot::create_display) create_display = nullptr;
    decltype(gb::UiRoot::attach_movie) attach_movie = nullptr;
    decltype(gb::UiRoot::add_to_render_list) add_to_render_list = nullptr;
    auto self() const { return reinterpret_cast<gb::UiRoot*>(object); }
};

// Gives a complete Root or nothing: the object has passed the class check and all five functions
// were found, so callers use them without null checks. The address comes from the game's global in
// game_root, or from a handle in show_movie.
std::optional<Root> root_at(uint64_t address) {
    Root r;
    r.object = ui_object<gb::UiRoot>(address, gb::kUiRootClass);
    if (r.object == 0) return std::nullopt;
    r.has_scene = QUORL_UI_FUNCTION(UiRoot, r.object, has_scene);
    r.add_scene = QUORL_UI_FUNCTION(UiRoot, r.object, add_scene);
    r.create_display = QUORL_UI_FUNCTION(UiRoot, r.object, create_display);
    r.attach_movie = QUORL_UI_FUNCTION(UiRoot, r.object, attach_movie);
    r.add_to_render_list = QUORL_UI_FUNCTION(UiRoot, r.object, add_to_render_list);
    if (!r.has_scene || !r.add_scene || !r.create_display || !r.attach_movie || !r.add_to_render_list)
        return std::nullopt;
    return r;
}

// Reads the root's address from the game's global on each call and keeps nothing, so a second call
// sees a root that has changed or gone since the first.
std::optional<Root> game_root() {
    const GameProfile* profile = game_profile();
    if (profile == nullptr) return std::nullopt;
    return root_at(read_game<uint64_t>(game_global(*profile, profile->ui_root)));
}

// Like Root: a checked object with its functions, filled in by game_store.
struct Store {
    uint64_t object = 0;
    decltype(gb::MovieStore::take_entry) take_entry = nullptr;
    decltype(gb::MovieStore::give_back) give_back = nullptr;
    decltype(gb::MovieStore::create_scene) create_scene = nullptr;
    auto self() const { return reinterpret_cast<gb::MovieStore*>(object); }
    // Reads both counts from the game at the time of the call, so the answer holds for that
    // moment. A used count above the capacity also counts as full.
    bool full() const {
        uint32_t used = read_game<uint32_t>(object + offsetof(gb::MovieStore, used));
        return used >= read_game<uint32_t>(object + offsetof(gb::MovieStore, capacity));
    }
};

// All three functions must be found before any is called: an entry from take_entry may have to go
// back through give_back when create_scene yields no scene.
std::optional<Store> game_store() {
    Store s;
    s.object = ui_global<gb::MovieStore>(&GameProfile::movie_store, gb::kMovieStoreClass);
    if (s.object == 0) return std::nullopt;
    s.take_entry = QUORL_UI_FUNCTION(MovieStore, s.object, take_entry);
    s.give_back = QUORL_UI_FUNCTION(MovieStore, s.object, give_back);
    s.create_scene = QUORL_UI_FUNCTION(MovieStore, s.object, create_scene);
    if (!s.take_entry || !s.give_back || !s.create_scene) return std::nullopt;
    return s;
}

struct Loader {
    uint64_t object = 0;
    decltype(gb::MovieLoader::load) load = nullptr;
};

std::optional<Loader> game_loader() {
    Loader l;
    l.object = ui_global<gb::MovieLoader>(&GameProfile::movie_loader, gb::kMovieLoaderClass);
    if (l.object == 0) return std::nullopt;
    l.load = QUORL_UI_FUNCTION(MovieLoader, l.object, load);
    if (!l.load) return std::nullopt;
    return l;
}

struct UiSize {
    float width = 0;
    float height = 0;
};

// A NaN fails both comparisons, so it is refused along with sizes that are too small or too large.
bool side_ok(float v) { return v >= 1.0f && v <= kMaxViewSide; }

// The largest of the game's movie views with a usable size; the first of
// equal ones.
std::optional<UiSize> ui_size() {
    const GameProfile* profile = game_profile();
    if (profile == nullptr) return std::nullopt;
    uint64_t views = read_game<uint64_t>(game_global(*profile, profile->movie_views));
    uint32_t count = read_game<uint32_t>(game_global(*profile, profile->movie_view_count));
    // Bounds the loop and the range check below, whatever count the game's memory holds.
    if (count > kMaxViewsLooked) count = kMaxViewsLooked;
    // One check covers the whole array of 8-byte pointers; each view it points to is still checked
    // in the loop.
    if (!address_ok(views) || !range_ok(views, 8ull * count)) return std::nullopt;
    std::optional<UiSize> best;
    double best_area = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t view = read_game<uint64_t>(views + 8ull * i);
        // A bad entry is passed over rather than ending the search, so the other views can still
        // give a size.
        if (!address_ok(view) || !range_ok(view, sizeof(gb::MovieView))) continue;
        float w = read_game<float>(view + offsetof(gb::MovieView, width));
        float h = read_game<float>(view + offsetof(gb::MovieView, height));
        if (!side_ok(w) || !side_ok(h)) continue;
        double area = static_cast<double>(w) * static_cast<double>(h);
        // The strict comparison keeps the first of equal areas. With 1280x720 (921600), 1920x1080
        // (2073600) and another 1920x1080, the second replaces the first and the third changes
        // nothing.
        if (!best || area > best_area) {
            best = UiSize{w, h};
            best_area = area;
        }
    }
    return best;
}

// A Str carries its length and can hold a NUL inside, but the game gets names and paths as C
// strings, which would end there.
bool has_nul(Str s) {
    for (char c : s)
        if (c == '\0') return true;
    return false;
}

MovieLoad fail(Str error) {
    MovieLoad l;
    l.status.error = error;
    return l;
}

// The scene object of a loaded handle, checked; 0 when absent.
uint64_t scene_of(const MovieHandle& h) {
    if (h.state != MovieState::Loaded) return 0;
    return ui_object<gb::SceneObject>(h.scene, gb::kSceneClass);
}

// Type and text are reset first, so a result used again does not keep an old string, and a type
// not handled here reads as Null. The flag and the number are not reset: they count only when the
// type says so.
void read_return(const gb::MovieArg& out, MovieReturn* result) {
    result->type = MovieReturn::Type::Null;
    result->text.clear();
    switch (out.type) {
    case gb::kMovieBool:
        result->type = MovieReturn::Type::Bool;
        result->flag = out.bits != 0;
        break;
    case gb::kMovieInt:
        result->type = MovieReturn::Type::Number;
        // Takes the low 32 bits as signed: 0xFFFFFFFF gives -1 here and 4294967295 in the unsigned
        // case below.
        result->number = static_cast<int32_t>(out.bits);
        break;
    case gb::kMovieUInt:
        result->type = MovieReturn::Type::Number;
        result->number = static_cast<uint32_t>(out.bits);
        break;
    case gb::kMovieDouble:
        result->type = MovieReturn::Type::Number;
        result->number = __builtin_bit_cast(double, out.bits);
        break;
    case gb::kMovieString: {
        // The game's text: read up to its NUL, at most 4096 bytes, never past
        // the user range.
        if (!address_ok(out.bits, 1)) break;
        // Set after the address check, so a bad pointer reads as Null while an empty text is a
        // String with no bytes.
        result->type = MovieReturn::Type::String;
        for (size_t i = 0; i < kMaxResultText && range_ok(out.bits, i + 1); ++i) {
            char c = read_game<char>(out.bits + i);
            if (c == '\0') break;
            result->text.push(c);
        }
        break;
    }
    default: break;
    }
}

// The text's bytes but its NULs, the pieces between them copied as blocks.
void append_without_nul(String& out, Str rest) {
    // For "ab", NUL, "cd": the NUL is found at 2, "ab" is appended, three bytes are dropped, and
    // "cd" is appended after the loop, giving "abcd".
    for (size_t nul = rest.find('\0'); nul != Str::npos; nul = rest.find('\0')) {
        out.append(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    out.append(rest);
}

}  // namespace

// The first attempt keeps the plain name; "menu" with attempt 2 becomes "menu_r2".
String scene_attempt_name(Str name, uint32_t attempt) {
    if (attempt == 0) return String(name);
    return format("{}_r{}", name, attempt);
}

// The key gives the low 16 bits and the attempt steps above them, so attempts for one key do not
// run into another key's range. Key 0x12345 with attempt 2 gives the base plus 0x22345. Keys that
// differ only above bit 15 share their ids.
uint32_t scene_id(uint32_t key, uint32_t attempt) {
    return kSceneIdBase + (key & 0xFFFFu) + attempt * 0x1'0000u;
}

MovieLoad load_movie(Str name, uint32_t key) { return load_movie(name, key, ui_movie()); }

// The checks that can refuse a load come before the file is registered and a store entry taken.
// Success means that the scene is in the root, not that its movie is ready: movie_loaded tells
// that, and show_movie puts it on screen.
MovieLoad load_movie(Str name, uint32_t key, Str movie) {
    // 1, 2: a free scene id.
    std::optional<Root> root = game_root();
    if (!root) return fail("the game's UI isn't up yet");
    std::optional<uint32_t> attempt;
    // Stops at the first free id. Id and name both come from that attempt: if attempt 0 is taken
    // and 1 is free, the scene's name ends in "_r1".
    for (uint32_t a = 0; a < kSceneAttempts && !attempt; ++a)
        if (!root->has_scene(root->self(), scene_id(key, a))) attempt = a;
    if (!attempt) return fail("the menu scene already exists");
    uint32_t id = scene_id(key, *attempt);
    String scene_name = scene_attempt_name(name, *attempt);

    // 3: the store, and the root and id once more.
    std::optional<Store> store = game_store();
    if (!store) return fail("the movie store isn't where this build keeps it");
    // The calls from here on use this root, which may be another object than the first, so the id
    // has to be asked about again.
    root = game_root();
    if (!root) return fail("the game's UI isn't up yet");
    if (root->has_scene(root->self(), id)) return fail("the movie's scene already exists");
    if (store->full()) return fail("the game's movie store is full");

    // 4, 5.
    std::optional<UiSize> size = ui_size();
    if (!size) return fail("the game has no movie view to take the UI size from yet");
    std::optional<Loader> loader = game_loader();
    if (!loader) return fail("the game's movie loader isn't up yet");
    // A NUL would cut the name that create_scene receives, while the hash below covers its full
    // length; the two would no longer agree.
    if (has_nul(scene_name.view())) return fail("bad movie name");

    // 6: the bytes as the game's file, loaded.
    Result<String> path = register_memory_file(scene_name.view(), movie);
    if (!path) return fail("the game couldn't load the movie");
    if (!loader->load(reinterpret_cast<gb::MovieLoader*>(loader->object), path->c_str()))
        return fail("the game couldn't load the movie");

    // 7: a store entry and the scene object.
    uint32_t hash = gb::name_hash(scene_name.data(), scene_name.size());
    int32_t entry = store->take_entry(store->self(), hash);
    if (entry < 0) return fail("the movie store had no free slot");
    gb::SceneObject* made = store->create_scene(store->self(), entry, scene_name.c_str(), size->width, size->height);
    uint64_t scene = ui_object<gb::SceneObject>(reinterpret_cast<uint64_t>(made), gb::kSceneClass);
    if (scene == 0) {
        // No scene was made for the entry, so it goes back to the store.
        store->give_back(store->self(), entry);
        return fail("out of memory");
    }

    // 8: the scene in the root.
    switch (root->add_scene(root->self(), id, reinterpret_cast<gb::SceneObject*>(scene))) {
    case gb::kSceneAdded: break;
    case gb::kSceneIdTaken: return fail("the movie's scene already exists");
    case gb::kSceneNoMemory: return fail("out of memory");
    default: return fail("the game refused the scene");
    }

    MovieLoad l;
    l.handle.state = MovieState::Loaded;
    l.handle.scene_id = id;
    l.handle.name_hash = hash;
    l.handle.store_index = entry;
    l.handle.bytes = movie.data();
    l.handle.length = movie.size();
    l.handle.scene = scene;
    // Kept so that show_movie works on the root that holds this scene.
    l.handle.root = root->object;
    return l;
}

// The handle's Loaded state records that load_movie succeeded; the game's own field in the scene
// says whether the movie is ready. The scene is checked again on each call.
bool movie_loaded(const MovieHandle& h) {
    uint64_t scene = scene_of(h);
    return scene != 0 && read_game<uint32_t>(scene + offsetof(gb::SceneObject, loaded)) != 0;
}

// Showing a movie twice does nothing the second time and reports no error. The handle changes only
// after every step is done, so a call that returned an error can be repeated.
MovieStatus show_movie(MovieHandle& h) {
    if (h.shown) return {};
    if (!movie_loaded(h)) return {"the movie isn't ready yet"};
    std::optional<Root> root = root_at(h.root);
    if (!root) return {"the game's UI isn't up yet"};
    auto* scene = reinterpret_cast<gb::SceneObject*>(h.scene);
    uint64_t display = root->create_display(root->self(), scene);
    if (display == 0) return {"out of memory"};
    // Both calls take the display just created; it gets its movie before it joins the render list.
    root->attach_movie(root->self(), display, scene);
    root->add_to_render_list(root->self(), display);
    h.display = display;
    h.shown = true;
    return {};
}

// NotReady means that the scene, its view or the view's function is missing; Failed means a NUL in
// the path or a call the game refused. The result is written only when the call succeeds.
MovieCall call_movie(MovieHandle& h, Str path, std::span<const MovieValue> values, MovieReturn* result) {
    uint64_t scene = scene_of(h);
    if (scene == 0) return MovieCall::NotReady;
    uint64_t view = ui_object<gb::MovieView>(read_game<uint64_t>(scene + offsetof(gb::SceneObject, view)),
                                             gb::kMovieViewClass);
    if (view == 0) return MovieCall::NotReady;
    auto invoke = QUORL_UI_FUNCTION(MovieView, view, invoke);
    if (!invoke) return MovieCall::NotReady;
    if (has_nul(path)) return MovieCall::Failed;

    // The strings go into one block, each without its NUL bytes and ended by
    // one; their addresses are taken once the block is complete. A terminated
    // string is passed where it is.
    String texts;
    // Offsets, not addresses, because the block can move while it grows. "ab" and "c" give starts
    // 0 and 3.
    Vec<size_t> starts;
    for (const MovieValue& v : values) {
        if (v.type != MovieValue::Type::String || v.terminated) continue;
        starts.push(texts.size());
        append_without_nul(texts, v.text);
        texts.push('\0');
    }
    // The arguments and the path of a usual call (a few values, a short
    // path) stay on the stack: a refresh of the overlay's images calls this
    // four times a second.
    constexpr size_t kArgsOnStack = 8;
    gb::MovieArg args_here[kArgsOnStack];
    Vec<gb::MovieArg> args_block;
    if (values.size() > kArgsOnStack) args_block.resize(values.size());
    gb::MovieArg* args = values.size() > kArgsOnStack ? args_block.data() : args_here;
    size_t arg_count = 0;
    // Counts the copied strings in the order of the loop above. Both loops must pick the same
    // values, or an argument would get another one's text.
    size_t next_text = 0;
    for (const MovieValue& v : values) {
        gb::MovieArg a{};
        switch (v.type) {
        case MovieValue::Type::Null: a.type = gb::kMovieNull; break;
        case MovieValue::Type::String:
            a.type = gb::kMovieString;
            a.bits = reinterpret_cast<uint64_t>(v.terminated ? v.text.data() : texts.data() + starts[next_text++]);
            break;
        case MovieValue::Type::I32:
            a.type = gb::kMovieInt;
            // Sign-extended to 64 bits: -1 sets all of them.
            a.bits = static_cast<uint64_t>(static_cast<int64_t>(v.i32));
            break;
        case MovieValue::Type::U32:
            a.type = gb::kMovieUInt;
            a.bits = v.u32;
            break;
        case MovieValue::Type::Double:
            a.type = gb::kMovieDouble;
            a.bits = __builtin_bit_cast(uint64_t, v.number);
            break;
        case MovieValue::Type::Bool:
            a.type = gb::kMovieBool;
            a.bits = v.flag ? 1 : 0;
            break;
        }
        args[arg_count++] = a;
    }
    char path_here[128];
    String path_block;
    const char* path_z = path_here;
    // Strictly less leaves room for the NUL: a path of 127 bytes fits, one of 128 goes to the
    // block.
    if (path.size() < sizeof path_here) {
        copy_inline(path_here, path.data(), path.size());
        path_here[path.size()] = '\0';
    } else {
        path_block = String(path);
        path_z = path_block.c_str();
    }
    gb::MovieArg out{};
    // The texts, arguments and path belong to this function and stay in place until it returns, so
    // the pointers hold for the whole call.
    bool ok = invoke(reinterpret_cast<gb::MovieView*>(view), path_z, args, static_cast<uint32_t>(arg_count), &out);
    if (!ok) return MovieCall::Failed;
    if (result != nullptr) read_return(out, result);
    return MovieCall::Ok;
}

}  // namespace quorl::rt

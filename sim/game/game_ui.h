// The simulated game's user interface, laid out as the known build keeps it
// ([ui] of game_build.h): a UI root holding scenes by id, a movie store, the
// game's movie views (its own HUD and those of the scenes made), a movie
// loader and a texture-dictionary store with load states. Files come from
// the game's in-memory registry (register_file).
//
// A scene reports its movie loaded, with its view, two frames after it was
// made. The view does in C++ what the runtime's movie does: quorl_images
// keeps one image per line and loads it once its texture has loaded,
// quorl_set records the menu view's call and shows it, quorl_hide hides it;
// any other method fails. A dictionary loads texture_delay_frames after its
// request (scenario [ui], or the knobs below), from a DDS file the store
// decodes; a bad file, or a name matching fail_textures, ends in state 7.
#pragma once

#include "dds.h"
#include "game_build.h"
#include "game_module.h"
#include "menu_view_call.h"
#include "scenario.h"
#include "timecycle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

namespace gb = quorl::game_build;

inline constexpr float kHudWidth = 1920, kHudHeight = 1080;
inline constexpr uint32_t kSceneLoadFrames = 2;
inline constexpr uint32_t kTextureSlots = 1024;
// The class word of the game's own HUD movie (not one the runtime calls).
inline constexpr uint64_t kHudViewClass = gb::class_word("GFXHUDVW");
// Load states of a texture-dictionary entry.
inline constexpr uint32_t kTextureFree = 0, kTextureLoading = 1, kTextureFailed = 7;

// One image line of a scene's quorl_images.
struct SceneImage {
    enum class State { Waiting, Loaded, Failed };
    std::string key;  // the whole line
    uint64_t key_hash = 0;  // GameUi's hash of it
    std::string source;
    double x = 0, y = 0, width = 0, height = 0;  // stage units; NaN when unreadable
    State state = State::Waiting;
    std::shared_ptr<const RgbaImage> texture;
};

// The scenes' C++ stand-in for the runtime's movie.
struct Scene;
struct SceneView {
    gb::MovieView view{};  // first: the runtime holds its address
    Scene* scene = nullptr;
};

class GameUi;

// `digest` followed by `text`: the digest of a run of texts, one step a text.
uint64_t images_digest(uint64_t digest, std::string_view text);

struct Scene {
    gb::SceneObject object{};  // first: the runtime holds its address
    SceneView view;
    GameUi* game = nullptr;
    std::string name;
    int32_t entry = -1;
    uint32_t id = 0;  // once added to the root
    bool added = false;
    uint64_t made_frame = 0;
    float width = 0, height = 0;
    uint64_t display = 0;  // the display object it is attached to, 0 none
    // What the movie holds.
    std::vector<SceneImage> images;
    std::optional<MenuViewCall> menu;
    bool menu_visible = false;
    uint64_t image_loads = 0;  // loaders started, one per new line
    // The quorl_images texts received, and a digest of all of them in order
    // (images_digest), so that two sessions can tell whether their scenes
    // were sent the same texts.
    uint64_t images_texts = 0;
    uint64_t images_digest = 0;
    // The methods invoked, by path, oldest first: every one, or in a long
    // session the newest (the older half goes when kSceneCallsKept are held).
    static constexpr size_t kSceneCallsKept = 8192;
    std::vector<std::string> calls;
};

class GameUi {
public:
    GameUi(GameModule& module, Timecycle& files, const UiSetup& setup);
    ~GameUi();
    GameUi(const GameUi&) = delete;
    GameUi& operator=(const GameUi&) = delete;

    // The game's UI for the frame about to be scripted: it comes up once
    // `now_s` reaches ui_up_after_s; scenes and textures finish loading.
    void frame(double now_s);
    bool up() const { return m_up; }

    // Knobs for tests, as the scenario's [ui] sets them.
    void set_texture_delay(uint32_t frames) { m_setup.texture_delay_frames = frames; }
    void set_failing_textures(std::string pattern) { m_setup.fail_textures = std::move(pattern); }
    void set_refuse_textures(bool refuse) { m_setup.refuse_textures = refuse; }

    // What the game holds.
    const std::vector<std::unique_ptr<Scene>>& scenes() const { return m_scenes; }
    const Scene* scene_named(const std::string& name) const;
    // The scenes on screen, in the order they were put there.
    std::vector<const Scene*> on_screen() const;
    uint64_t movie_loads() const { return m_movie_loads; }

    struct TextureInfo {
        int32_t slot = -1;
        uint32_t state = 0;
        std::string name;
        std::shared_ptr<const RgbaImage> image;  // once loaded
    };
    std::optional<TextureInfo> texture_named(const std::string& name) const;
    uint64_t texture_loads() const { return m_texture_loads; }
    uint64_t texture_releases() const { return m_texture_releases; }

    // Whether `name` matches `pattern`: * any run of characters, ? one.
    static bool matches(const std::string& pattern, const std::string& name);

private:
    struct RootObject {
        gb::UiRoot root;
        GameUi* ui;
    };
    struct StoreObject {
        gb::MovieStore store;
        GameUi* ui;
    };
    struct LoaderObject {
        gb::MovieLoader loader;
        GameUi* ui;
    };
    struct TextureObject {
        gb::TextureStore store;
        GameUi* ui;
    };
    struct TextureSlot {
        std::string name;
        std::string path;
        uint64_t due_frame = 0;
        std::shared_ptr<const RgbaImage> image;
    };

    static GameUi& of(gb::UiRoot* r) { return *reinterpret_cast<RootObject*>(r)->ui; }
    static GameUi& of(gb::MovieStore* s) { return *reinterpret_cast<StoreObject*>(s)->ui; }
    static GameUi& of(gb::MovieLoader* l) { return *reinterpret_cast<LoaderObject*>(l)->ui; }
    static GameUi& of(gb::TextureStore* t) { return *reinterpret_cast<TextureObject*>(t)->ui; }

    void publish();
    void withdraw();
    Scene* scene_of(gb::SceneObject* object) const;

    // The objects' functions (the runtime calls them through the objects).
    static bool has_scene(gb::UiRoot* root, uint32_t id);
    static int32_t add_scene(gb::UiRoot* root, uint32_t id, gb::SceneObject* scene);
    static uint64_t create_display(gb::UiRoot* root, gb::SceneObject* scene);
    static void attach_movie(gb::UiRoot* root, uint64_t display, gb::SceneObject* scene);
    static void add_to_render_list(gb::UiRoot* root, uint64_t display);
    static int32_t take_entry(gb::MovieStore* store, uint32_t name_hash);
    static void give_back(gb::MovieStore* store, int32_t entry);
    static gb::SceneObject* create_scene(gb::MovieStore* store, int32_t entry, const char* name, float w, float h);
    static bool load_movie(gb::MovieLoader* loader, const char* path);
    static int32_t find_texture(gb::TextureStore* store, uint32_t name_hash);
    static int32_t load_texture(gb::TextureStore* store, const char* path, uint32_t name_hash);
    static void release_texture(gb::TextureStore* store, int32_t slot);
    static bool invoke(gb::MovieView* view, const char* path, const gb::MovieArg* args, uint32_t count,
                       gb::MovieArg* result);

    // The keys of the images held and the new lines of the text being read,
    // by their bytes (open addressing, kept from call to call), and the
    // call's scratch.
    struct LineTable {
        static constexpr uint32_t kNone = UINT32_MAX;
        struct Found {
            uint32_t key;  // its index in keys, or kNone
            size_t slot;   // where it is, or the free slot where it would go
            uint64_t hash;
        };
        std::vector<std::string_view> keys;
        std::vector<uint64_t> hashes;
        std::vector<uint32_t> slots;  // key index + 1, 0 free
        std::vector<uint8_t> taken;
        std::vector<uint32_t> order;
        std::vector<SceneImage> spare;
        std::vector<SceneImage> fresh;
        static uint64_t hash_of(std::string_view line);
        void reset(size_t lines);
        Found find(std::string_view line, uint64_t hash) const;
        void insert(const Found& where, std::string_view line);  // one not there, at find's slot
        void add_held(std::string_view key, uint64_t hash);       // one of the keys held, all different
    };
    bool images_call(Scene& s, const gb::MovieArg* args, uint32_t count);
    bool set_call(Scene& s, const gb::MovieArg* args, uint32_t count);
    void finish_texture(uint32_t slot);
    void fetch_images(Scene& s);

    GameModule& m_module;
    Timecycle& m_files;
    UiSetup m_setup;
    bool m_up = false;
    uint64_t m_frame = 0;

    RootObject m_root{};
    StoreObject m_store{};
    LoaderObject m_loader{};
    TextureObject m_textures{};
    gb::MovieView m_hud{};
    std::vector<gb::MovieView*> m_views;

    std::vector<std::unique_ptr<Scene>> m_scenes;
    LineTable m_lines;  // images_call's
    std::map<uint32_t, Scene*> m_root_scenes;       // by id
    std::vector<uint64_t> m_entries;                // the store's entries: 0 free, else 2^32 | name hash
    std::vector<std::string> m_loaded_movies;       // names whose movie file the loader took
    std::map<uint64_t, Scene*> m_displays;          // display object to its scene (null until attached)
    std::vector<uint64_t> m_render_list;
    uint64_t m_next_display = 0x5C0001;
    uint64_t m_movie_loads = 0;

    std::vector<gb::TextureEntry> m_texture_entries;
    uint32_t m_texture_bound = 0;  // past the highest slot ever loaded: those above are free
    bool m_textures_changed = false;  // an entry loaded, finished or released since the frame's fetch
    bool m_textures_loading = false;  // an entry may be loading: the frame looks for those due
    // find_texture's index: name hash to the first entry in use of it, made
    // again at the next look-up after an entry changed.
    std::unordered_map<uint32_t, int32_t> m_texture_index;
    bool m_texture_indexed = false;
    std::vector<TextureSlot> m_texture_slots;
    uint64_t m_texture_loads = 0, m_texture_releases = 0;
};

}  // namespace sim

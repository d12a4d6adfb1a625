// The game's user interface in the test's own memory, beside a FakeGame: a UI
// root, a movie store, a movie loader, movie views and a texture-dictionary
// store, each an object of the build's [ui] layout whose functions record
// their calls and answer from plain fields the test sets. Scenes get a view
// of the callable movie class whose invoke records the method and its
// arguments.
#pragma once

#include "fake_game.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorl::test {

// FakeUi fills the function pointers of four game objects with captureless lambdas that find the
// instance through g_fake_ui, then publishes the objects' addresses in the FakeGame's globals. A
// scene comes from create_scene, gets its id in add_scene and exposes its view once finish_loading
// runs. Object calls are mostly logged as text in call order, while movie invocations are stored
// decoded. The FakeGame must outlive this object, whose destructor still writes to the game's
// image.
class FakeUi;
inline FakeUi* g_fake_ui = nullptr;

// One argument of a recorded invocation, decoded.
struct FakeArg {
    uint32_t type = gb::kMovieNull;
    std::string text;  // strings, as the game got them (up to their NUL)
    // Stays 0 for strings, so two equal texts compare equal wherever the caller kept them.
    uint64_t bits = 0;
    bool operator==(const FakeArg&) const = default;
};

struct FakeInvoke {
    // Reads 0 if the scene had not been added to the root when it was invoked.
    uint32_t scene_id = 0;
    std::string path;
    std::vector<FakeArg> args;
};

// Object and view share one heap allocation, so the pointers handed to the code under test stay
// valid while the scenes vector grows.
struct FakeScene {
    gb::SceneObject object{};
    gb::MovieView view{};
    uint32_t id = 0;
    int32_t entry = -1;
    std::string name;
    float width = 0, height = 0;
};

class FakeUi {
public:
    explicit FakeUi(FakeGame& game) : m_game(game) {
        g_fake_ui = this;
        root.klass = gb::kUiRootClass;
        root.has_scene = [](gb::UiRoot*, uint32_t id) { return g_fake_ui->has_scene(id); };
        root.add_scene = [](gb::UiRoot*, uint32_t id, gb::SceneObject* s) { return g_fake_ui->add_scene(id, s); };
        root.create_display = [](gb::UiRoot*, gb::SceneObject* s) { return g_fake_ui->create_display(s); };
        root.attach_movie = [](gb::UiRoot*, uint64_t d, gb::SceneObject* s) {
            g_fake_ui->calls.push_back("attach " + std::to_string(d) + " " + g_fake_ui->scene_name(s));
        };
        root.add_to_render_list = [](gb::UiRoot*, uint64_t d) {
            g_fake_ui->calls.push_back("render " + std::to_string(d));
        };
        store.klass = gb::kMovieStoreClass;
        store.capacity = 8;
        store.take_entry = [](gb::MovieStore*, uint32_t hash) { return g_fake_ui->take_entry(hash); };
        store.give_back = [](gb::MovieStore*, int32_t entry) {
            g_fake_ui->calls.push_back("give_back " + std::to_string(entry));
            --g_fake_ui->store.used;
        };
        store.create_scene = [](gb::MovieStore*, int32_t entry, const char* name, float w, float h) {
            return g_fake_ui->create_scene(entry, name, w, h);
        };
        loader.klass = gb::kMovieLoaderClass;
        loader.load = [](gb::MovieLoader*, const char* path) {
            g_fake_ui->calls.push_back(std::string("load ") + path);
            // Only the answer is controlled here; no scene becomes loaded until the test calls
            // finish_loading.
            return g_fake_ui->loader_takes;
        };
        textures.klass = gb::kTextureStoreClass;
        textures.find = [](gb::TextureStore*, uint32_t hash) { return g_fake_ui->find_texture(hash); };
        textures.load = [](gb::TextureStore*, const char* path, uint32_t hash) {
            return g_fake_ui->load_texture(path, hash);
        };
        textures.release = [](gb::TextureStore*, int32_t slot) {
            g_fake_ui->calls.push_back("release " + std::to_string(slot));
        };
        // Has to come before publish, which stores the entries' address and count.
        texture_entries.resize(16);
        add_view(1920, 1080);
        publish();
    }
    ~FakeUi() {
        // Clears the range 8 bytes at a time, so the game's globals keep no pointer to the objects
        // that die here.
        for (uint32_t offset = gb::kMovieStore; offset < gb::kUiReservedEnd; offset += 8) m_game.global<uint64_t>(offset) = 0;
        g_fake_ui = nullptr;
    }
    FakeUi(const FakeUi&) = delete;
    FakeUi& operator=(const FakeUi&) = delete;

    // Writes the objects' addresses into the game's [ui] globals (after a
    // test changed the views or took an object away).
    void publish() {
        m_game.global<uint64_t>(gb::kUiRoot) = reinterpret_cast<uint64_t>(&root);
        m_game.global<uint64_t>(gb::kMovieStore) = reinterpret_cast<uint64_t>(&store);
        m_game.global<uint64_t>(gb::kMovieLoader) = reinterpret_cast<uint64_t>(&loader);
        m_game.global<uint64_t>(gb::kTextureStore) = reinterpret_cast<uint64_t>(&textures);
        // The game side reads an array of plain pointers, so one is rebuilt from the owning list.
        // Its address is written only after the last push_back, which may move it.
        view_list.clear();
        for (auto& v : views) view_list.push_back(v.get());
        m_game.global<uint64_t>(gb::kMovieViews) = reinterpret_cast<uint64_t>(view_list.data());
        m_game.global<uint32_t>(gb::kMovieViewCount) = static_cast<uint32_t>(view_list.size());
        // Resizing texture_entries can move it, so a test that does so has to publish again.
        textures.entries = texture_entries.data();
        textures.count = static_cast<uint32_t>(texture_entries.size());
    }
    // Makes one object look absent until the next publish.
    void clear_global(uint32_t offset) { m_game.global<uint64_t>(offset) = 0; }

    // The new view is not seen by the game side until publish runs. The reference stays valid when
    // more views are added, because each view is allocated on its own.
    gb::MovieView& add_view(float w, float h, uint64_t klass = gb::class_word("GFXHUDVW")) {
        auto v = std::make_unique<gb::MovieView>();
        v->klass = klass;
        v->width = w;
        v->height = h;
        views.push_back(std::move(v));
        return *views.back();
    }

    // The game finishes loading every scene's movie: its flag and its view.
    void finish_loading() {
        // Covers the scenes that exist now; one created later stays unloaded until the next call.
        for (auto& s : scenes) {
            s->object.loaded = 1;
            s->object.view = &s->view;
        }
    }
    // Scenes not yet added all have id 0, so asking for 0 finds the first of those.
    FakeScene* scene_by_id(uint32_t id) {
        for (auto& s : scenes)
            if (s->id == id) return s.get();
        return nullptr;
    }
    std::vector<FakeInvoke> invokes_of(const std::string& path) const {
        std::vector<FakeInvoke> out;
        for (const FakeInvoke& i : invokes)
            if (i.path == path) out.push_back(i);
        return out;
    }

    // ---- objects and what they answer from ----
    gb::UiRoot root{};
    gb::MovieStore store{};
    gb::MovieLoader loader{};
    gb::TextureStore textures{};
    std::vector<gb::TextureEntry> texture_entries;
    std::vector<std::unique_ptr<gb::MovieView>> views;
    std::vector<gb::MovieView*> view_list;
    // Does not own the scenes; their storage belongs to the scenes vector.
    std::map<uint32_t, gb::SceneObject*> root_scenes;  // ids the root holds
    std::vector<std::unique_ptr<FakeScene>> scenes;
    std::vector<std::string> calls;
    std::vector<FakeInvoke> invokes;

    bool loader_takes = true;
    bool entries_free = true;
    bool scene_fails = false;
    std::optional<int32_t> add_answer;  // instead of adding
    bool display_fails = false;
    bool invoke_succeeds = true;
    // Handed to the caller even when invoke_succeeds is false.
    gb::MovieArg invoke_result{gb::kMovieBool, 0, 1};
    std::vector<std::function<void(uint32_t id)>> on_has_scene;  // each runs before every answer
    int32_t texture_slot = 3;  // what the next load answers (-1 refuses)
    std::vector<std::pair<std::string, uint32_t>> texture_loads;  // path, hash

private:
    std::string scene_name(gb::SceneObject* s) {
        for (auto& f : scenes)
            if (&f->object == s) return f->name;
        return "?";
    }
    bool has_scene(uint32_t id) {
        // The hooks run before the lookup, so one that changes root_scenes affects this very
        // answer.
        for (auto& f : on_has_scene) f(id);
        return root_scenes.count(id) != 0;
    }
    int32_t add_scene(uint32_t id, gb::SceneObject* s) {
        calls.push_back("add_scene " + std::to_string(id) + " " + scene_name(s));
        // The attempt is already logged, but a forced answer leaves both the root and the scene's
        // id unchanged.
        if (add_answer) return *add_answer;
        // The scene that already holds the id keeps it.
        if (root_scenes.count(id)) return gb::kSceneIdTaken;
        root_scenes[id] = s;
        // The id is copied into the scene so that invocations can be recorded under it and
        // scene_by_id can find it.
        for (auto& f : scenes)
            if (&f->object == s) f->id = id;
        return gb::kSceneAdded;
    }
    uint64_t create_display(gb::SceneObject* s) {
        calls.push_back("display " + scene_name(s));
        // 0 stands for failure. The other value shows up in decimal in later log entries, as in
        // "attach 3349 name".
        return display_fails ? 0 : 0xD15;
    }
    int32_t take_entry(uint32_t hash) {
        calls.push_back("take_entry " + std::to_string(hash));
        if (!entries_free) return -1;
        // Hands out the count before raising it, so the first two calls give 0 and 1. capacity is
        // not consulted; entries_free alone decides whether an entry is available.
        return static_cast<int32_t>(store.used++);
    }
    gb::SceneObject* create_scene(int32_t entry, const char* name, float w, float h) {
        // std::to_string prints floats with six decimals, so a test has to expect
        // "1280.000000x720.000000".
        calls.push_back("create_scene " + std::to_string(entry) + " " + name + " " + std::to_string(w) + "x" +
                        std::to_string(h));
        // The failed attempt is logged and no scene is stored; the entry still counts as used
        // until give_back.
        if (scene_fails) return nullptr;
        auto s = std::make_unique<FakeScene>();
        s->object.klass = gb::kSceneClass;
        s->view.klass = gb::kMovieViewClass;
        s->view.width = w;
        s->view.height = h;
        s->view.invoke = &invoke;
        // invoke receives only the view, and this pointer leads it back to the scene. Moving the
        // unique_ptr below does not move the scene itself.
        s->view.game = reinterpret_cast<uint64_t>(s.get());
        s->entry = entry;
        s->name = name;
        s->width = w;
        s->height = h;
        scenes.push_back(std::move(s));
        // s is empty after the move, so the address is taken through the vector.
        return &scenes.back()->object;
    }
    static bool invoke(gb::MovieView* view, const char* path, const gb::MovieArg* args, uint32_t count,
                       gb::MovieArg* result) {
        FakeUi* ui = g_fake_ui;
        FakeInvoke call;
        call.scene_id = reinterpret_cast<FakeScene*>(view->game)->id;
        call.path = path;
        for (uint32_t i = 0; i < count; ++i) {
            FakeArg a{args[i].type, {}, args[i].bits};
            if (a.type == gb::kMovieString) {
                // For a string the bits are a pointer, so the text is copied now, while the
                // caller's buffer still exists.
                a.text = reinterpret_cast<const char*>(args[i].bits);
                a.bits = 0;
            }
            call.args.push_back(a);
        }
        ui->invokes.push_back(call);
        *result = ui->invoke_result;
        return ui->invoke_succeeds;
    }
    int32_t find_texture(uint32_t hash) {
        // Unused entries have hash 0, so a lookup of 0 is kept from matching one and answers -1.
        for (size_t i = 0; i < texture_entries.size(); ++i)
            if (texture_entries[i].name_hash == hash && hash != 0) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t load_texture(const char* path, uint32_t hash) {
        texture_loads.push_back({path, hash});
        // A refused or out-of-range slot is still answered but changes no entry. With slot 3 of
        // 16, entry 3 takes the hash, and find then answers 3.
        if (texture_slot >= 0 && static_cast<size_t>(texture_slot) < texture_entries.size()) {
            texture_entries[texture_slot].name_hash = hash;
            texture_entries[texture_slot].state = 1;
        }
        return texture_slot;
    }

    FakeGame& m_game;
};

}  // namespace quorl::test

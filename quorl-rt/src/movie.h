// The runtime's user-interface movie in the game: putting a copy of it into
// the game's movie store as a scene, putting the scene on screen, and calling
// the movie's ActionScript methods. Every game object is reached through the
// build's [ui] globals (game_build.h) and checked, by address and class word,
// before it is used; one that fails a check counts as absent.
// All of it runs on the game's script thread, inside the runtime's tick.
#pragma once

#include "text.h"

#include <stddef.h>
#include <stdint.h>

#include <span>

namespace quorl::rt {

// The scene ids of this runtime: the tag "QORL" read big-endian, plus the low
// 16 bits of the scene's key, plus 65 536 for each retry.
inline constexpr uint32_t kSceneIdBase = 0x514F'524C;
inline constexpr uint32_t kSceneAttempts = 64;
// How many of the game's movie views are looked at for the UI's size, and the
// sizes taken as real.
inline constexpr uint32_t kMaxViewsLooked = 256;
inline constexpr float kMaxViewSide = 16384.0f;
// The longest string a method's result is read to.
inline constexpr size_t kMaxResultText = 4096;

enum class MovieState : uint8_t { Failed, Loaded };

// One scene the runtime put into the game's movie store.
struct MovieHandle {
    MovieState state = MovieState::Failed;
    uint32_t scene_id = 0;
    uint32_t name_hash = 0;   // the movie-store entry: the scene name's hash
    int32_t store_index = -1;  // and its index
    const char* bytes = nullptr;
    size_t length = 0;
    uint64_t scene = 0;    // the SceneObject the game made
    uint64_t root = 0;     // the game's UI root the scene was added to
    uint64_t display = 0;  // the display object, 0 until shown
    bool shown = false;
};

// An argument of a movie method.
struct MovieValue {
    enum class Type : uint8_t { Null, String, I32, U32, Double, Bool };
    Type type = Type::Null;
    Str text;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    double number = 0;
    bool flag = false;
    // A string its maker knows to hold no NUL byte, followed by one: the game
    // is given it where it is, without a copy.
    bool terminated = false;

    static MovieValue null() { return {}; }
    static MovieValue string(Str s) { return MovieValue{Type::String, s}; }
    // `s` must hold no NUL byte and stay unchanged until the call returns.
    static MovieValue terminated_string(String& s) {
        MovieValue v{Type::String, Str(s.c_str(), s.size())};
        v.terminated = true;
        return v;
    }
    static MovieValue int32(int32_t v) { return MovieValue{Type::I32, {}, v}; }
    static MovieValue uint32(uint32_t v) { return MovieValue{Type::U32, {}, 0, v}; }
    static MovieValue real(double v) { return MovieValue{Type::Double, {}, 0, 0, v}; }
    static MovieValue boolean(bool v) { return MovieValue{Type::Bool, {}, 0, 0, 0, v}; }
};

// What a method gave back: null, a boolean, a number (integers widened) or a
// string of at most 4096 bytes (copied).
struct MovieReturn {
    enum class Type : uint8_t { Null, Bool, Number, String };
    Type type = Type::Null;
    bool flag = false;
    double number = 0;
    String text;
};

// A scene operation's outcome: done, or why not, as a plain text the caller
// puts after its own prefix ("images: can't be shown: {error}").
struct MovieStatus {
    Str error;
    bool ok() const { return error.empty(); }
};

struct MovieLoad {
    MovieStatus status;
    MovieHandle handle;
    bool ok() const { return status.ok(); }
};

// The scene name of attempt n: the name itself for 0, "{name}_r{n}" after.
String scene_attempt_name(Str name, uint32_t attempt);
// The scene id of attempt n for a key (wrapping at 32 bits).
uint32_t scene_id(uint32_t key, uint32_t attempt);

// Loads the runtime's movie (ui_movie()) as a new scene. `key` keeps the
// scenes of different users apart.
MovieLoad load_movie(Str name, uint32_t key);
// The same with other movie bytes (they must outlive the scene).
MovieLoad load_movie(Str name, uint32_t key, Str movie);

// The scene reports that its movie finished loading.
bool movie_loaded(const MovieHandle& handle);

// Puts a loaded scene on screen; nothing after the first success.
MovieStatus show_movie(MovieHandle& handle);

enum class MovieCall : uint8_t { Ok, Failed, NotReady };

// Invokes the method at `path` from the movie's root ("root.quorl_set").
// Not ready until the scene has a view of the movie class this build calls;
// failed for a path with a NUL byte or when the invocation fails. NUL bytes
// are removed from string arguments. The result, if asked for, is read into
// *result.
MovieCall call_movie(MovieHandle& handle, Str path, std::span<const MovieValue> values,
                     MovieReturn* result = nullptr);

}  // namespace quorl::rt

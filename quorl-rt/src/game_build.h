// Where things live in the one game build the runtime knows by its time stamp,
// and how the runtime talks to it. These are values of that build (the
// simulated game lays out its module the same way); a build without a profile
// has none of these features. docs/game-interface.md explains the contract.
// Plain C++ with no runtime dependency, so the simulated game can include it.
//
// Sections:
//   [module]    time stamp, size, import cells, key buffers
//   [globals]   fixed offsets from game_base
//   [records]   pool records, entity records, physics records
//   [commands]  the name hash, the command context, every command
//   [ui]        the user-interface objects: movies, scenes, textures
//   [weather]   the weather types of this build
//   [weapons]   the weapon types of this build
//   [controls]  the game controls held off while a menu shows
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quorl::game_build {

// ---------------------------------------------------------------------------
// [module]

inline constexpr uint32_t kKnownTimestamp = 0x6AF783D4;

// Size of the game module image the offsets below fall in.
inline constexpr uint64_t kModuleSize = 0x0200'0000;

// The game's import cells for the twelve functions of the game table, in
// game-table order, as offsets from the module base.
inline constexpr uint32_t kImportCells[12] = {
    0x01A0'0000, 0x01A0'0008, 0x01A0'0010, 0x01A0'0018, 0x01A0'0020, 0x01A0'0028,
    0x01A0'0030, 0x01A0'0038, 0x01A0'0040, 0x01A0'0048, 0x01A0'0050, 0x01A0'0058,
};

// The game's keyboard state: two 256-byte buffers and a 32-bit index whose low
// bit names the current one.
inline constexpr uint32_t kKeyBuffers = 0x01B0'0000;
inline constexpr uint32_t kKeyBufferIndex = 0x01B0'0200;

// ---------------------------------------------------------------------------
// [globals] Offsets from game_base. Addresses stored here are absolute
// process addresses; 0 means "none" (not set up yet, or no such thing).

// u64: address of the game's command-lookup function (CommandLookup below).
inline constexpr uint32_t kCommandLookup = 0x01C0'0000;
// f32: duration of the last frame in seconds.
inline constexpr uint32_t kFrameTime = 0x01C0'0010;
// u32: frame counter, changes once per frame (read as i32 by the mod).
inline constexpr uint32_t kFrameCounter = 0x01C0'0014;
// u64: address of the local player's ped record (a slot of the ped pool), 0
// while there is no player.
inline constexpr uint32_t kLocalPlayer = 0x01C0'0018;
// 5 × u64: address of each entity pool's PoolRecord, in PoolKind order.
inline constexpr uint32_t kPools = 0x01C0'0020;
inline constexpr uint32_t kPoolCount = 5;
// u64: address of the weather type table, an array of u32 type hashes; the
// game's weather indices index it.
inline constexpr uint32_t kWeatherTypes = 0x01C0'0048;
// u32: number of entries in the weather type table (the runtime looks at 512
// at most).
inline constexpr uint32_t kWeatherTypeCount = 0x01C0'0050;
// i32: index of the active timecycle modifier, negative when none is active.
inline constexpr uint32_t kModifierIndex = 0x01C0'0054;

// The user-interface objects ([ui] below). Each holds the address of a game
// object, 0 while that part of the UI is not up.
inline constexpr uint32_t kMovieStore = 0x01C0'0100;      // u64: MovieStore*
inline constexpr uint32_t kUiRoot = 0x01C0'0108;          // u64: UiRoot*
inline constexpr uint32_t kTextureStore = 0x01C0'0110;    // u64: TextureStore*
inline constexpr uint32_t kMovieLoader = 0x01C0'0118;     // u64: MovieLoader*
inline constexpr uint32_t kMovieViews = 0x01C0'0120;      // u64: address of an array of MovieView*
inline constexpr uint32_t kMovieViewCount = 0x01C0'0128;  // u32: entries in that array (256 are looked at)
// 0x01C0'0100 to 0x01C0'0FFF belong to the user interface.
inline constexpr uint32_t kUiReservedEnd = 0x01C0'1000;

// ---------------------------------------------------------------------------
// [records]

// The pool kinds, also the index into kPools.
enum class PoolKind : uint8_t { Ped = 0, Vehicle = 1, Object = 2, Building = 3, Other = 4, None = 255 };

// What each kPools cell points at. The runtime reads it anew on every use.
struct PoolRecord {
    uint64_t slots;         // address of the slot array (8-byte aligned)
    uint32_t slot_size;     // bytes per slot, at least kEntityRecordSize
    uint32_t slot_count;    // slots in the array (the runtime walks 0x20000 at most)
    uint64_t flags;         // address of slot_count u32 slot flags (8-byte aligned)
    uint32_t in_use_mask;   // a slot is in use when its flags hold every bit of this
    uint32_t reserved;
};
static_assert(offsetof(PoolRecord, slot_size) == 0x08);
static_assert(offsetof(PoolRecord, slot_count) == 0x0C);
static_assert(offsetof(PoolRecord, flags) == 0x10);
static_assert(offsetof(PoolRecord, in_use_mask) == 0x18);
static_assert(sizeof(PoolRecord) == 0x20);

// Slot flag bits 17 to 26 are the slot's generation: the game changes them
// whenever the slot gets a new entity, so (slot index | generation bits) is a
// handle that a reused slot does not repeat.
inline constexpr uint32_t kSlotGenerationMask = 0x07FE'0000;
// The in-use bit this build's pools use (the runtime reads the mask from the
// record, so this is only the simulated game's choice).
inline constexpr uint32_t kSlotInUse = 0x0000'0001;
inline constexpr uint32_t kMaxPoolSlots = 0x2'0000;

// Population types (low 4 bits of EntityRecord::population). 1 to 5 are the
// game's five ambient types; the runtime treats exactly those as ambient.
enum Population : uint8_t {
    kPopulationUnknown = 0,
    kPopulationAmbientFirst = 1,  // 1 ambient on foot, 2 ambient driver, 3 parked,
    kPopulationAmbientLast = 5,   // 4 scenario, 5 ambient permanent
    kPopulationMission = 6,
    kPopulationScript = 7,
    kPopulationPlayer = 8,
};
inline constexpr uint8_t kPopulationTypeMask = 0x0F;

// EntityRecord::status bits.
inline constexpr uint8_t kStatusMissionHeld = 0x01;  // a mission holds the entity

// The start of every slot of every pool. Slots may be larger; the rest is the
// game's own.
struct EntityRecord {
    uint32_t model;        // model hash (name_hash of the model name)
    uint32_t reserved0;
    uint64_t reserved1;
    float position[3];     // world position, metres
    float heading;         // radians; not read by the runtime
    uint64_t physics;      // address of a PhysicsRecord, 0 when the entity has no physics
    uint8_t population;    // low 4 bits: Population; high bits the game's own
    uint8_t status;        // kStatus* bits
    uint8_t reserved2[6];
    uint64_t vehicle;      // peds: address of the vehicle record the ped sits in, or 0
    uint64_t reserved3;
};
static_assert(offsetof(EntityRecord, position) == 0x10);
static_assert(offsetof(EntityRecord, physics) == 0x20);
static_assert(offsetof(EntityRecord, population) == 0x28);
static_assert(offsetof(EntityRecord, status) == 0x29);
static_assert(offsetof(EntityRecord, vehicle) == 0x30);
inline constexpr uint32_t kEntityRecordSize = 0x40;
static_assert(sizeof(EntityRecord) == kEntityRecordSize);

struct PhysicsRecord {
    float velocity[3];  // metres per second
    float reserved;
};
static_assert(sizeof(PhysicsRecord) == 16);

// ---------------------------------------------------------------------------
// [commands]

// The game's name hash: one-at-a-time over the bytes with ASCII upper case
// folded to lower case. Model, weather, modifier and control names are hashed
// with it, and so are command names (zero-extended to 64 bits).
constexpr uint32_t name_hash(const char* text, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}
constexpr size_t text_length(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}
constexpr uint64_t command_hash(const char* name) { return name_hash(name, text_length(name)); }

// What a command handler receives. Argument and result words are 64 bits:
// integers, hashes, handles and addresses fill one word zero-extended, a float
// fills the low 32 bits, a bool is 0 or 1, text is the address of NUL-ended
// UTF-8, and an entity fills two words: its script handle, then its record
// address. The runtime zeroes the results before each call.
inline constexpr uint32_t kMaxCommandArgs = 32;
inline constexpr uint32_t kCommandResults = 8;
struct CommandContext {
    uint64_t args[kMaxCommandArgs];
    uint32_t arg_count;
    uint32_t result_count;  // result words the caller reads (at most 8)
    uint64_t results[kCommandResults];
};
static_assert(offsetof(CommandContext, arg_count) == 0x100);
static_assert(offsetof(CommandContext, result_count) == 0x104);
static_assert(offsetof(CommandContext, results) == 0x108);
static_assert(sizeof(CommandContext) == 0x148);

// Both use the platform's standard calling convention. The lookup returns
// null for a command the game does not have.
using CommandHandler = void (*)(CommandContext* context);
using CommandLookup = CommandHandler (*)(uint64_t command_hash);

// Size of the path buffer register_file writes into.
inline constexpr uint32_t kFilePathBuffer = 160;

// Every command the runtime uses. "args" and "results" list the words in order.
struct CommandSpec {
    const char* name;
    uint64_t hash;
};
#define QUORL_GAME_COMMAND(id, name) inline constexpr CommandSpec id{name, command_hash(name)}
// Entities. An entity argument is two words (script handle, record address);
// the game does nothing (results stay 0) when they do not name one live entity.
QUORL_GAME_COMMAND(kEntityScriptHandle, "entity_script_handle");  // args: record address; results: handle (u32, 0 = none)
QUORL_GAME_COMMAND(kEntityInterior, "entity_interior");           // args: entity; results: interior id (u32, 0 outside)
QUORL_GAME_COMMAND(kEntityIsNeeded, "entity_is_needed");          // args: entity; results: bool, a mission or the player needs it
QUORL_GAME_COMMAND(kPedCanBeDeleted, "ped_can_be_deleted");       // args: entity; results: bool, the game allows deleting the ped
QUORL_GAME_COMMAND(kDeleteEntity, "delete_entity");               // args: entity; results: bool, removed (its slot is free)
// Clock and camera.
QUORL_GAME_COMMAND(kClockHours, "clock_hours");          // results: hour of day 0..23
QUORL_GAME_COMMAND(kCameraPosition, "camera_position");  // results: x, y, z (f32 metres)
QUORL_GAME_COMMAND(kCameraRotation, "camera_rotation");  // results: pitch, heading (f32 radians; heading 0 looks along +y, grows to the left)
// Densities and rain: a setting stays until it is reset or released.
QUORL_GAME_COMMAND(kSetTrafficDensity, "set_traffic_density");      // args: factor f32 0..1
QUORL_GAME_COMMAND(kResetTrafficDensity, "reset_traffic_density");  // the game's own density returns
QUORL_GAME_COMMAND(kSetParkedDensity, "set_parked_density");        // args: factor f32 0..1
QUORL_GAME_COMMAND(kResetParkedDensity, "reset_parked_density");
QUORL_GAME_COMMAND(kHoldRain, "hold_rain");  // args: bool (1 holds the rain level at 0, 0 releases it)
// Weather.
QUORL_GAME_COMMAND(kSetWeatherNow, "set_weather_now");                // args: type hash (one of the table)
QUORL_GAME_COMMAND(kClearWeatherOverride, "clear_weather_override");  // the game's own weather cycle returns
QUORL_GAME_COMMAND(kCurrentWeather, "current_weather");               // results: index into the type table (i32, -1 none)
QUORL_GAME_COMMAND(kWeatherTransition, "weather_transition");         // results: from hash, to hash, fraction f32 0..1
// In-memory files and timecycle modifiers.
// register_file args: name (text, at most 64 bytes), bytes address, byte count,
// path buffer address (kFilePathBuffer bytes); the game copies the bytes and
// writes the file's path, NUL-ended, into the buffer; results: bool.
QUORL_GAME_COMMAND(kRegisterFile, "register_file");
QUORL_GAME_COMMAND(kLoadModifierDocument, "load_modifier_document");        // args: path (text); results: request handle (0 = not taken), bool loaded
QUORL_GAME_COMMAND(kReleaseModifierDocument, "release_modifier_document");  // args: request handle
QUORL_GAME_COMMAND(kSetModifier, "set_modifier");                  // args: modifier name hash; results: bool known (and now active)
QUORL_GAME_COMMAND(kSetModifierStrength, "set_modifier_strength"); // args: strength f32 0..1; results: bool taken (false: no modifier active)
QUORL_GAME_COMMAND(kClearModifier, "clear_modifier");
// Messages and controls.
QUORL_GAME_COMMAND(kNotify, "notify");                  // args: text (at most 250 bytes); results: bool shown (false: the feed isn't up)
QUORL_GAME_COMMAND(kTitledMessage, "titled_message");   // args: title (at most 120 bytes), text (at most 250); results: bool shown
QUORL_GAME_COMMAND(kDisableControl, "disable_control"); // args: pad (0), control hash; disabled for this frame
// Seating. A vehicle the game has just made may not have finished its setup
// yet; until it has, no ped can be seated in it.
QUORL_GAME_COMMAND(kVehicleSeatingReady, "vehicle_seating_ready");  // args: entity (vehicle); results: bool, its setup has finished
QUORL_GAME_COMMAND(kSeatPedInVehicle, "seat_ped_in_vehicle");        // args: entity (ped), entity (vehicle); results: bool seated (false: the game won't)
// Weapons, by the type hashes of kWeaponTable. A given weapon shows in the
// ped's inventory once the game has added it, which may take a while.
QUORL_GAME_COMMAND(kWeaponExists, "weapon_exists");            // args: weapon hash; results: bool, the game has the type
QUORL_GAME_COMMAND(kGiveWeapon, "give_weapon");                // args: entity (ped), weapon hash; results: bool taken (false: the ped has no inventory)
QUORL_GAME_COMMAND(kPedHasWeapon, "ped_has_weapon");           // args: entity (ped), weapon hash; results: bool, in the inventory
QUORL_GAME_COMMAND(kEquipWeapon, "equip_weapon");              // args: entity (ped), weapon hash; results: bool, now in hand (false: the equip didn't take it)
QUORL_GAME_COMMAND(kSetCurrentWeapon, "set_current_weapon");   // args: entity (ped), weapon hash; the script command: an inventory weapon in hand wherever the ped is
// Invincibility and the player ped's adjustments. The game may undo either
// (a cutscene, a new player ped), so the runtime looks again now and then.
QUORL_GAME_COMMAND(kSetInvincible, "set_entity_invincible");             // args: entity, bool
QUORL_GAME_COMMAND(kEntityInvincible, "entity_invincible");              // args: entity; results: bool
QUORL_GAME_COMMAND(kLiftWeaponSlotLimit, "lift_weapon_slot_limit");      // args: entity (ped); the ped carries a weapon of every slot
QUORL_GAME_COMMAND(kWeaponSlotLimitLifted, "weapon_slot_limit_lifted");  // args: entity (ped); results: bool
// Streaming: the game loads the world around the focus point instead of
// around the player while a focus is set.
QUORL_GAME_COMMAND(kSetStreamingFocus, "set_streaming_focus");      // args: x, y, z (f32 metres)
QUORL_GAME_COMMAND(kClearStreamingFocus, "clear_streaming_focus");  // the focus follows the player again
// Teleport. The ground under a place far away is there only once the game
// has streamed it in.
QUORL_GAME_COMMAND(kSetEntityPosition, "set_entity_position");  // args: entity, x, y, z (f32); results: bool moved
QUORL_GAME_COMMAND(kGroundHeight, "ground_height");             // args: x, y, z (f32, probed downwards from z); results: bool found, z (f32)
// Models and spawning, by model name hash. A model has to be requested and
// loaded before an entity of it can be made; a request stays until released.
QUORL_GAME_COMMAND(kModelKind, "model_kind");          // args: model hash; results: bool known, pool kind of its entities
QUORL_GAME_COMMAND(kRequestModel, "request_model");    // args: model hash
QUORL_GAME_COMMAND(kModelLoaded, "model_loaded");      // args: model hash; results: bool
QUORL_GAME_COMMAND(kReleaseModel, "release_model");    // args: model hash; the game may unload it
QUORL_GAME_COMMAND(kCreateEntity, "create_entity");    // args: pool kind, model hash, x, y, z, heading (f32); results: script handle, record address (0: not made)
// The help text: one line of text the game shows in its corner until cleared.
QUORL_GAME_COMMAND(kShowHelpText, "show_help_text");    // args: text (at most 250 bytes); results: bool shown
QUORL_GAME_COMMAND(kClearHelpText, "clear_help_text");
#undef QUORL_GAME_COMMAND

inline constexpr const CommandSpec* kCommands[] = {
    &kEntityScriptHandle, &kEntityInterior, &kEntityIsNeeded, &kPedCanBeDeleted, &kDeleteEntity,
    &kClockHours, &kCameraPosition, &kCameraRotation,
    &kSetTrafficDensity, &kResetTrafficDensity, &kSetParkedDensity, &kResetParkedDensity, &kHoldRain,
    &kSetWeatherNow, &kClearWeatherOverride, &kCurrentWeather, &kWeatherTransition,
    &kRegisterFile, &kLoadModifierDocument, &kReleaseModifierDocument, &kSetModifier, &kSetModifierStrength,
    &kClearModifier,
    &kNotify, &kTitledMessage, &kDisableControl,
    &kVehicleSeatingReady, &kSeatPedInVehicle,
    &kWeaponExists, &kGiveWeapon, &kPedHasWeapon, &kEquipWeapon, &kSetCurrentWeapon,
    &kSetInvincible, &kEntityInvincible, &kLiftWeaponSlotLimit, &kWeaponSlotLimitLifted,
    &kSetStreamingFocus, &kClearStreamingFocus, &kSetEntityPosition, &kGroundHeight,
    &kModelKind, &kRequestModel, &kModelLoaded, &kReleaseModel, &kCreateEntity,
    &kShowHelpText, &kClearHelpText,
};

constexpr bool command_hashes_distinct() {
    constexpr size_t n = sizeof(kCommands) / sizeof(kCommands[0]);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (kCommands[i]->hash == kCommands[j]->hash) return false;
    return true;
}
static_assert(command_hashes_distinct());

// ---------------------------------------------------------------------------
// [ui] The game's user-interface system, which plays Flash-style movies.
//
// Every object starts with a 64-bit class word; the runtime checks it (and
// the address rules of docs/game-interface.md) before it uses the object, and
// treats an object of another class as absent. The operations are function
// pointers inside the objects, called on the script thread with the
// platform's standard calling convention, like command handlers. Text
// arguments are NUL-ended UTF-8. A movie file is loaded from the path that
// register_file wrote for its bytes.

constexpr uint64_t class_word(const char (&name)[9]) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<uint8_t>(name[i]);
    return w;
}
inline constexpr uint64_t kMovieStoreClass = class_word("MOVSTORE");
inline constexpr uint64_t kUiRootClass = class_word("UIROOT01");
inline constexpr uint64_t kMovieLoaderClass = class_word("MOVLOADR");
inline constexpr uint64_t kSceneClass = class_word("UISCENE1");
// The movie class whose methods this build's runtime calls (ActionScript 3
// movies); the game's views of other movies may carry other classes.
inline constexpr uint64_t kMovieViewClass = class_word("GFXAS3VW");
inline constexpr uint64_t kTextureStoreClass = class_word("TXDSTORE");

// A value passed to or returned by a movie method.
enum MovieValueType : uint32_t {
    kMovieNull = 0,
    kMovieString = 1,  // bits: address of NUL-ended UTF-8
    kMovieInt = 2,     // bits: the i32, sign-extended
    kMovieUInt = 3,    // bits: the u32, zero-extended
    kMovieDouble = 4,  // bits: the double's bit pattern
    kMovieBool = 5,    // bits: 0 or 1
};
struct MovieArg {
    uint32_t type;  // MovieValueType
    uint32_t reserved;
    uint64_t bits;
};
static_assert(sizeof(MovieArg) == 16);

// One movie as the game plays it.
struct MovieView {
    uint64_t klass;  // kMovieViewClass for the movies the runtime may call
    float width;     // the view's size on screen, pixels
    float height;
    // Invokes the method at `path` from the movie's root ("root.quorl_set")
    // with `count` arguments. True when the invocation succeeded; the result
    // is written to *result (a string result stays valid until the next
    // invocation of this view).
    bool (*invoke)(MovieView* view, const char* path, const MovieArg* args, uint32_t count, MovieArg* result);
    uint64_t game;  // the game's own
};
static_assert(offsetof(MovieView, width) == 0x08);
static_assert(offsetof(MovieView, invoke) == 0x10);

// A scene object the movie store made: it plays one loaded movie.
struct SceneObject {
    uint64_t klass;  // kSceneClass
    uint32_t loaded;  // 1 once its movie has finished loading (some frames after creation)
    uint32_t reserved;
    MovieView* view;  // the movie's view, null until loaded
    uint64_t game;    // the game's own
};
static_assert(offsetof(SceneObject, loaded) == 0x08);
static_assert(offsetof(SceneObject, view) == 0x10);

struct MovieStore {
    uint64_t klass;  // kMovieStoreClass
    uint32_t used;     // entries taken
    uint32_t capacity;  // the store is full when used >= capacity
    // Takes a free entry for a movie by its name hash; -1 when none is free.
    int32_t (*take_entry)(MovieStore* store, uint32_t name_hash);
    // Gives an entry back (its scene was never made).
    void (*give_back)(MovieStore* store, int32_t entry);
    // Makes the scene object for the movie loaded under `name` (the name its
    // file was registered under), at the UI size in pixels; null when out of
    // memory.
    SceneObject* (*create_scene)(MovieStore* store, int32_t entry, const char* name, float width, float height);
};
static_assert(offsetof(MovieStore, take_entry) == 0x10);

struct MovieLoader {
    uint64_t klass;  // kMovieLoaderClass
    // Loads the movie file at `path`; true when the game could load it.
    bool (*load)(MovieLoader* loader, const char* path);
};

// What UiRoot::add_scene answers.
enum SceneAdd : int32_t { kSceneAdded = 0, kSceneIdTaken = 1, kSceneNoMemory = 2, kSceneRefused = 3 };

struct UiRoot {
    uint64_t klass;  // kUiRootClass
    // The root holds a scene of this id.
    bool (*has_scene)(UiRoot* root, uint32_t id);
    // Adds a scene of this id playing `scene`; a SceneAdd.
    int32_t (*add_scene)(UiRoot* root, uint32_t id, SceneObject* scene);
    // The display object that puts a loaded scene on screen; 0 when out of memory.
    uint64_t (*create_display)(UiRoot* root, SceneObject* scene);
    // Attaches the scene's movie to the display object.
    void (*attach_movie)(UiRoot* root, uint64_t display, SceneObject* scene);
    // Adds the display object to the list the game renders every frame.
    void (*add_to_render_list)(UiRoot* root, uint64_t display);
};

// Texture-dictionary load states of an entry.
inline constexpr uint32_t kTextureStateLoaded = 9;
inline constexpr uint32_t kTextureStatesFailed[] = {6, 7, 10};
// One slot of the texture-dictionary store.
struct TextureEntry {
    uint64_t first;  // the dictionary's data, 0 until loaded
    uint32_t name_hash;
    uint32_t state;  // load state: 9 loaded, 6, 7 and 10 failed, others still loading
};
static_assert(sizeof(TextureEntry) == 16);

struct TextureStore {
    uint64_t klass;          // kTextureStoreClass
    TextureEntry* entries;   // `count` slots
    uint32_t count;
    uint32_t reserved;
    // The slot of the dictionary of that name hash, or -1.
    int32_t (*find)(TextureStore* store, uint32_t name_hash);
    // Starts loading the DDS file at `path` as the dictionary of that name
    // hash; its slot index, or -1 when the store won't take it.
    int32_t (*load)(TextureStore* store, const char* path, uint32_t name_hash);
    // Releases the dictionary of that slot.
    void (*release)(TextureStore* store, int32_t slot);
};
static_assert(offsetof(TextureStore, find) == 0x18);

// A dictionary made from one DDS file holds one texture; the images protocol
// names it "img://{dictionary}/{texture}", and the simulated game resolves the
// dictionary's one texture whatever the texture name.

// ---------------------------------------------------------------------------
// [weather]

// Weather classes as the mod groups them.
enum class WeatherClass : uint8_t { Clear = 0, Cloud = 1, Rain = 2, Storm = 3, Fog = 4, Other = 5 };

struct WeatherType {
    uint32_t hash;        // the type's identity
    WeatherClass klass;
    const char* label;    // for the simulated world's reports only
};

// The weather type table of this build, in table order (the game's weather
// indices). The clear weather 0x36A83D84 is index 0.
inline constexpr uint32_t kClearWeather = 0x36A8'3D84;
inline constexpr WeatherType kWeatherTable[] = {
    {0x36A83D84, WeatherClass::Clear, "clear"},
    {0x614A1F91, WeatherClass::Clear, "bright"},
    {0x19D4F1D9, WeatherClass::Cloud, "cloudy"},
    {0x30FDAF5C, WeatherClass::Cloud, "overcast"},
    {0xBB898D2D, WeatherClass::Cloud, "hazy"},
    {0x54A69840, WeatherClass::Rain, "rain"},
    {0x995C7F44, WeatherClass::Rain, "drizzle"},
    {0xE72679D5, WeatherClass::Rain, "showers"},
    {0x320D0951, WeatherClass::Storm, "storm"},
    {0x75A9E268, WeatherClass::Storm, "thunder"},
    {0x7C1C4A13, WeatherClass::Storm, "gale"},
    {0xB677829F, WeatherClass::Storm, "squall"},
    {0x5974E8E5, WeatherClass::Fog, "fog"},
    {0xD61BDE01, WeatherClass::Fog, "mist"},
    {name_hash("dust", 4), WeatherClass::Other, "dust"},
};
inline constexpr uint32_t kMaxWeatherTypes = 512;

// ---------------------------------------------------------------------------
// [weapons]

// The weapon types of this build. The runtime only asks weapon_exists; the
// table is what the simulated game answers from.
struct WeaponType {
    uint32_t hash;  // name_hash of the name
    const char* name;
};
constexpr uint32_t text_hash(const char* text) { return name_hash(text, text_length(text)); }
inline constexpr WeaponType kWeaponTable[] = {
    {text_hash("weapon_sim_pistol"), "weapon_sim_pistol"},
    {text_hash("weapon_sim_smg"), "weapon_sim_smg"},
    {text_hash("weapon_sim_rifle"), "weapon_sim_rifle"},
    {text_hash("weapon_sim_shotgun"), "weapon_sim_shotgun"},
    {text_hash("weapon_sim_revolver"), "weapon_sim_revolver"},
};

// ---------------------------------------------------------------------------
// [controls]

// The game's control actions that a menu on screen would otherwise set off:
// while a menu of the runtime shows, and for 350 ms after it closes, the
// runtime disables each of them for the frame with disable_control(0, hash).
// A control's identity is the name_hash of its name. The list is one macro so
// that the names and the hashes stay in one order.
#define QUORL_MENU_CONTROLS(X) \
    /* on-foot movement */ \
    X("INPUT_MOVE_LR") X("INPUT_MOVE_UD") X("INPUT_MOVE_LEFT_ONLY") \
    X("INPUT_MOVE_RIGHT_ONLY") X("INPUT_MOVE_UP_ONLY") X("INPUT_MOVE_DOWN_ONLY") \
    X("INPUT_SPRINT") X("INPUT_JUMP") X("INPUT_DUCK") \
    X("INPUT_ENTER") X("INPUT_COVER") X("INPUT_RELOAD_ON_FOOT") \
    X("INPUT_CLIMB_LADDER") X("INPUT_WALK_TOGGLE") X("INPUT_DIVE") \
    X("INPUT_CONTEXT") \
    /* camera and look */ \
    X("INPUT_LOOK_LR") X("INPUT_LOOK_UD") X("INPUT_LOOK_LEFT_ONLY") \
    X("INPUT_LOOK_RIGHT_ONLY") X("INPUT_LOOK_UP_ONLY") X("INPUT_LOOK_DOWN_ONLY") \
    X("INPUT_LOOK_BEHIND") X("INPUT_NEXT_CAMERA") X("INPUT_CINEMATIC_CAM") \
    X("INPUT_MAP_POINT") X("INPUT_SCRIPTED_FLY_LR") X("INPUT_SCRIPTED_FLY_UD") \
    /* weapons and combat */ \
    X("INPUT_ATTACK") X("INPUT_AIM") X("INPUT_ATTACK2") \
    X("INPUT_MELEE_ATTACK_LIGHT") X("INPUT_MELEE_ATTACK_HEAVY") X("INPUT_MELEE_BLOCK") \
    X("INPUT_SELECT_WEAPON") X("INPUT_SELECT_NEXT_WEAPON") X("INPUT_SELECT_PREV_WEAPON") \
    X("INPUT_WEAPON_WHEEL_NEXT") X("INPUT_WEAPON_WHEEL_PREV") X("INPUT_WEAPON_WHEEL_LR") \
    X("INPUT_WEAPON_WHEEL_UD") X("INPUT_RELOAD") X("INPUT_DETONATE") \
    X("INPUT_THROW_GRENADE") X("INPUT_SNIPER_ZOOM") X("INPUT_SNIPER_ZOOM_IN") \
    X("INPUT_SNIPER_ZOOM_OUT") \
    /* vehicle driving */ \
    X("INPUT_VEH_MOVE_LR") X("INPUT_VEH_MOVE_UD") X("INPUT_VEH_ACCELERATE") \
    X("INPUT_VEH_BRAKE") X("INPUT_VEH_HANDBRAKE") X("INPUT_VEH_EXIT") \
    X("INPUT_VEH_HORN") X("INPUT_VEH_HEADLIGHT") X("INPUT_VEH_LOOK_BEHIND") \
    X("INPUT_VEH_NEXT_CAMERA") X("INPUT_VEH_CINEMATIC_CAM") X("INPUT_VEH_DUCK") \
    X("INPUT_VEH_RADIO_WHEEL") X("INPUT_VEH_NEXT_RADIO") X("INPUT_VEH_PREV_RADIO") \
    X("INPUT_VEH_ROOF") X("INPUT_VEH_JUMP") X("INPUT_VEH_SPECIAL") \
    X("INPUT_VEH_SHUFFLE") X("INPUT_VEH_PUSHBIKE_PEDAL") X("INPUT_VEH_PUSHBIKE_SPRINT") \
    X("INPUT_VEH_LEAN_LR") X("INPUT_VEH_LEAN_UD") X("INPUT_VEH_CAR_JUMP") \
    X("INPUT_VEH_LOOK_LR") X("INPUT_VEH_LOOK_UD") \
    /* vehicle weapons and aircraft */ \
    X("INPUT_VEH_ATTACK") X("INPUT_VEH_ATTACK2") X("INPUT_VEH_AIM") \
    X("INPUT_VEH_SELECT_NEXT_WEAPON") X("INPUT_VEH_SELECT_PREV_WEAPON") X("INPUT_VEH_PASSENGER_ATTACK") \
    X("INPUT_VEH_PASSENGER_AIM") X("INPUT_VEH_DRIVE_LOOK") X("INPUT_VEH_FLY_THROTTLE_UP") \
    X("INPUT_VEH_FLY_THROTTLE_DOWN") X("INPUT_VEH_FLY_YAW_LEFT") X("INPUT_VEH_FLY_YAW_RIGHT") \
    X("INPUT_VEH_FLY_ROLL_LR") X("INPUT_VEH_FLY_PITCH_UD") X("INPUT_VEH_FLY_UNDERCARRIAGE") \
    X("INPUT_VEH_FLY_ATTACK") X("INPUT_VEH_FLY_SELECT_NEXT_WEAPON") X("INPUT_VEH_FLY_ATTACK_CAMERA") \
    X("INPUT_VEH_FLY_VERTICAL_MODE") \
    /* phone */ \
    X("INPUT_PHONE") X("INPUT_PHONE_UP") X("INPUT_PHONE_DOWN") \
    X("INPUT_PHONE_LEFT") X("INPUT_PHONE_RIGHT") X("INPUT_PHONE_SELECT") \
    X("INPUT_PHONE_CANCEL") X("INPUT_PHONE_OPTION") X("INPUT_PHONE_EXTRA_OPTION") \
    X("INPUT_PHONE_SCROLL_FORWARD") X("INPUT_PHONE_SCROLL_BACKWARD") X("INPUT_PHONE_CAMERA_FOCUS_LOCK") \
    /* frontend and pause menu */ \
    X("INPUT_FRONTEND_DOWN") X("INPUT_FRONTEND_UP") X("INPUT_FRONTEND_LEFT") \
    X("INPUT_FRONTEND_RIGHT") X("INPUT_FRONTEND_ACCEPT") X("INPUT_FRONTEND_CANCEL") \
    X("INPUT_FRONTEND_X") X("INPUT_FRONTEND_Y") X("INPUT_FRONTEND_LB") \
    X("INPUT_FRONTEND_RB") X("INPUT_FRONTEND_LT") X("INPUT_FRONTEND_RT") \
    X("INPUT_FRONTEND_SELECT") X("INPUT_FRONTEND_PAUSE") X("INPUT_FRONTEND_PAUSE_ALTERNATE") \
    X("INPUT_FRONTEND_SOCIAL_CLUB") X("INPUT_FRONTEND_LEADERBOARD") X("INPUT_FRONTEND_DELETE") \
    X("INPUT_FRONTEND_ENDSCREEN_ACCEPT") X("INPUT_FRONTEND_MAP_ZOOM") \
    /* cursor and map */ \
    X("INPUT_CURSOR_ACCEPT") X("INPUT_CURSOR_CANCEL") X("INPUT_CURSOR_X") \
    X("INPUT_CURSOR_Y") X("INPUT_CURSOR_SCROLL_UP") X("INPUT_CURSOR_SCROLL_DOWN") \
    /* radio */ \
    X("INPUT_RADIO_WHEEL_LR") X("INPUT_RADIO_WHEEL_UD") X("INPUT_NEXT_RADIO") \
    X("INPUT_PREV_RADIO") X("INPUT_NEXT_RADIO_TRACK") \
    /* character wheel and interaction */ \
    X("INPUT_CHARACTER_WHEEL") X("INPUT_SELECT_CHARACTER_FRANKLIN") X("INPUT_SELECT_CHARACTER_MICHAEL") \
    X("INPUT_SELECT_CHARACTER_TREVOR") X("INPUT_SELECT_CHARACTER_MULTIPLAYER") X("INPUT_INTERACTION_MENU") \
    /* text chat and voice */ \
    X("INPUT_MP_TEXT_CHAT_ALL") X("INPUT_MP_TEXT_CHAT_TEAM") X("INPUT_PUSH_TO_TALK")

#define QUORL_CONTROL_NAME(name) name,
#define QUORL_CONTROL_HASH(name) text_hash(name),
inline constexpr const char* kMenuControlNames[] = {QUORL_MENU_CONTROLS(QUORL_CONTROL_NAME)};
inline constexpr uint32_t kMenuControls[] = {QUORL_MENU_CONTROLS(QUORL_CONTROL_HASH)};
#undef QUORL_CONTROL_NAME
#undef QUORL_CONTROL_HASH
inline constexpr size_t kMenuControlCount = 144;
static_assert(sizeof(kMenuControls) / sizeof(kMenuControls[0]) == kMenuControlCount);
static_assert(sizeof(kMenuControlNames) / sizeof(kMenuControlNames[0]) == kMenuControlCount);

constexpr bool menu_controls_distinct() {
    for (size_t i = 0; i < kMenuControlCount; ++i)
        for (size_t j = i + 1; j < kMenuControlCount; ++j)
            if (kMenuControls[i] == kMenuControls[j]) return false;
    return true;
}
static_assert(menu_controls_distinct(), "two menu controls share a hash");


}  // namespace quorl::game_build

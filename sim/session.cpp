/*
 * Loads the mods into this process, links their input hooks into a chain and steps the game
 * through that chain frame by frame. start() has to come first: it sets the clock mode and the
 * game folder, loads the libraries and fills their link records before a hook is called. frame()
 * then advances the time and enters the chain at the first mod; the chain's end is
 * game_cheat_input, which counts its calls. unload_all() runs the mods' own unload functions, but
 * the libraries stay loaded as long as the Session holds them.
 */
#include "session.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace sim {

namespace {
// One counter for the whole process, never reset, so game_input_calls() also includes the calls of
// earlier sessions.
std::atomic<uint64_t> g_game_input_calls{0};

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

#ifdef _WIN32
const char* kLibExt = ".dll";
#else
const char* kLibExt = ".so";
#endif
}  // namespace

// Each argument is shifted differently, so the result shows whether the hooks passed them on in
// order: 1, 2, 3, 4 gives 1 ^ 4 ^ 12 ^ 32 = 41, but with 2 and 3 swapped it is 47.
uint64_t game_cheat_input(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    g_game_input_calls.fetch_add(1, std::memory_order_relaxed);
    return a ^ (b << 1) ^ (c << 2) ^ (d << 3);
}

uint64_t call_cheat_input(void* fn, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return reinterpret_cast<uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(fn)(a, b, c, d);
}

Session::Session() = default;
Session::~Session() = default;

bool Session::start(const SessionOptions& o, std::string* error) {
    m_options = o;
    HostState& h = host_state();
    h.clock = o.realtime ? ClockMode::Real : ClockMode::Virtual;
    std::error_code ec;
    fs::create_directories(o.game_dir, ec);
    if (ec) {
        if (error) *error = "can't create the game folder " + o.game_dir + ": " + ec.message();
        return false;
    }
    set_game_dir(fs::absolute(o.game_dir).string());

    // A library named more than once is copied, so that every mod has a copy of its own.
    fs::path copies = fs::absolute(o.game_dir) / ".quorl-sim";
    for (size_t i = 0; i < o.mods.size(); ++i) {
        std::string path = fs::absolute(o.mods[i]).string();
        bool repeated = false;
        // Looks only at earlier entries, so the first use loads the original and later ones a
        // copy: a.so given twice loads a.so and .quorl-sim/a_2.so.
        for (size_t j = 0; j < i; ++j) repeated |= fs::absolute(o.mods[j]).string() == path;
        if (repeated) {
            fs::create_directories(copies, ec);
            fs::path copy = copies / (fs::path(path).stem().string() + "_" + std::to_string(i + 1) + kLibExt);
            fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                if (error) *error = "can't copy " + path + ": " + ec.message();
                return false;
            }
            path = copy.string();
        }
        auto lib = std::make_unique<ModLibrary>();
        if (!lib->load(path, error)) return false;
        m_mods.push_back(std::move(lib));
    }

    // The host chains the hooks: the game calls the first mod's hook, each
    // hook ends in the next one, the last in the game's own function.
    uint32_t count = static_cast<uint32_t>(m_mods.size());
    // Needs all mods loaded, since the record of mod i holds the hook address of mod i + 1.
    for (uint32_t i = 0; i < count; ++i) {
        const ModExports& e = m_mods[i]->exports();
        LinkFacts f;
        f.game_base = m_game.base();
        f.game_input = i + 1 < count ? reinterpret_cast<uint64_t>(m_mods[i + 1]->exports().input_hook)
                                     : reinterpret_cast<uint64_t>(&game_cheat_input);
        f.game_timestamp = o.timestamp;
        // The count is in the high 16 bits and the index in the low ones: the second of three mods
        // gets 0x00030001.
        f.mod_position = (count << 16) | i;
        f.embedded_config = o.embedded_config;
        f.ready = o.host_ready;
        fill_link(*e.link, f);
        if (o.game_table) *e.game_table = m_game.game_table();
    }
    // Comes after the loop above, so that every link record is filled before the first early_init
    // runs.
    if (o.early_init)
        for (auto& m : m_mods) m->exports().early_init();
    m_wall_start = wall_seconds();
    return true;
}

void Session::frame() {
    // The callback gets the number of frames already done, so 0 for the first frame, while the
    // hooks below get the count after the increment, 1.
    double ms = frame_time_ms ? frame_time_ms(m_frames) : m_options.frame_ms;
    // The virtual clock moves by whole microseconds, 16667 for 16.667 ms; m_simulated_ms keeps the
    // unrounded sum.
    if (m_options.realtime)
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000)));
    else
        advance_clock_us(static_cast<int64_t>(std::llround(ms * 1000)));
    m_simulated_ms += ms;
    ++m_frames;
    void* entry = m_mods.empty() ? reinterpret_cast<void*>(&game_cheat_input) : m_mods[0]->exports().input_hook;
    call_cheat_input(entry, m_frames, 2, 3, 4);
}

void Session::run_seconds(double seconds) {
    // Runs whole frames and so can end past the mark: 0.1 s at 16.667 ms takes 6 frames, 100.002
    // ms. Frame times must be positive for the loop to end.
    double end = m_simulated_ms + seconds * 1000.0;
    while (m_simulated_ms < end) frame();
}

std::vector<int32_t> Session::unload_all() {
    std::vector<int32_t> out(m_mods.size());
    // The calls run backwards, but each status lands at its mod's load position. The test comes
    // before the decrement, so the unsigned index stops at 0 without wrapping.
    for (size_t i = m_mods.size(); i-- > 0;) out[i] = m_mods[i]->exports().unload();
    return out;
}

uint64_t Session::game_input_calls() const { return g_game_input_calls.load(); }

SessionReport Session::report() const {
    SessionReport r;
    r.frames = m_frames;
    r.simulated_s = m_simulated_ms / 1000.0;
    r.wall_s = wall_seconds() - m_wall_start;
    r.files = list_files(m_options.game_dir);
    return r;
}

std::vector<std::string> list_files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error ends the walk, and the files found until then are returned; a folder that can't be
    // opened gives an empty list.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // This folder holds the library copies that start() makes, not files of the game. Without
        // the call below the iterator would descend into it on the next increment.
        if (it->path().filename() == ".quorl-sim") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).generic_string());
    }
    // Directory iteration has no fixed order, so sorting is what makes two lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sim

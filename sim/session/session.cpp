#include "session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace sim {

namespace {
std::atomic<uint64_t> g_game_input_calls{0};

std::pair<uint64_t, int64_t> file_stamp(const fs::path& p) {
    std::error_code ec;
    uint64_t size = fs::file_size(p, ec);
    if (ec) size = 0;
    auto time = fs::last_write_time(p, ec);
    return {size, ec ? 0 : static_cast<int64_t>(time.time_since_epoch().count())};
}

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

uint64_t game_cheat_input(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    g_game_input_calls.fetch_add(1, std::memory_order_relaxed);
    return a ^ (b << 1) ^ (c << 2) ^ (d << 3);
}

uint64_t call_cheat_input(void* fn, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return reinterpret_cast<uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(fn)(a, b, c, d);
}

namespace {
bool copy_library(const std::string& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec && error) *error = "can't copy " + from + ": " + ec.message();
    return !ec;
}

// Reloaded copies are numbered across the process, so that no copy's file is
// one the loader still has (or had) mapped.
std::atomic<uint64_t> g_reloaded_copies{0};
}  // namespace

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

    if (!o.scenario.pads.empty() && gamepad_supported() && !open_gamepad(error)) return false;

    // A library named more than once is copied, so that every mod has a copy of its own.
    fs::path copies = fs::absolute(o.game_dir) / ".quorl-sim";
    m_mods.clear();
    m_sources.clear();
    for (size_t i = 0; i < o.mods.size(); ++i) {
        std::string path = fs::absolute(o.mods[i]).string();
        m_sources.push_back(path);
        bool repeated = false;
        for (size_t j = 0; j < i; ++j) repeated |= fs::absolute(o.mods[j]).string() == path;
        if (repeated) {
            fs::path copy = copies / (fs::path(path).stem().string() + "_" + std::to_string(i + 1) + kLibExt);
            if (!copy_library(path, copy, error)) return false;
            path = copy.string();
        }
        m_mods.push_back(std::make_unique<ModLibrary>());
        if (!m_mods.back()->load(path, error)) return false;
    }

    // The host chains the hooks: the game calls the first mod's hook, each
    // hook ends in the next one, the last in the game's own function.
    // The host's timing links sit between them (cost.h).
    uint32_t count = static_cast<uint32_t>(m_mods.size());
    std::vector<void*> next;
    for (uint32_t i = 0; i < count; ++i)
        next.push_back(i + 1 < count ? m_mods[i + 1]->exports().input_hook : reinterpret_cast<void*>(&game_cheat_input));
    std::vector<uint64_t> inputs = timed_chain(next);
    m_facts.clear();
    for (uint32_t i = 0; i < count; ++i) {
        LinkFacts f;
        f.game_base = m_game.base();
        f.game_input = inputs[i];
        f.game_timestamp = o.timestamp;
        f.mod_position = (count << 16) | i;
        f.embedded_config = o.embedded_config;
        f.ready = o.host_ready;
        m_facts.push_back(f);
        link_mod(i);
    }
    m_next_reload = 0;
    m_failure.clear();
    // A world looked at before the start was built from default options.
    m_ui.reset();
    m_game_side.reset();
    m_world.reset();
    ensure_world();
    m_files_before.clear();
    for (const std::string& f : list_files(o.game_dir)) m_files_before[f] = file_stamp(fs::path(o.game_dir) / f);
    if (o.early_init)
        for (auto& m : m_mods) m->exports().early_init();
    for (const KeyPress& k : o.scenario.keys)
        if (!m_input.add_press(k, error)) return false;
    for (const PadPress& p : o.scenario.pads)
        if (!m_input.add_pad(p, error)) return false;
    for (const QueuedAction& a : o.scenario.actions) m_input.add_queued(a);
    m_wall_start = wall_seconds();
    return true;
}

void Session::link_mod(size_t i) {
    const ModExports& e = m_mods[i]->exports();
    fill_link(*e.link, m_facts[i]);
    if (m_options.game_table) *e.game_table = m_game.game_table();
}

void* Session::entry() const {
    return m_mods.empty() ? reinterpret_cast<void*>(&game_cheat_input) : m_mods[0]->exports().input_hook;
}

bool Session::reload(size_t i, int32_t* unload_status, std::string* error) {
    *unload_status = m_mods[i]->exports().unload();
    // A copy of the library made for this session (by an earlier reload) is
    // deleted once it is let go, so that a long run of reloads does not fill
    // the disk with copies.
    std::string old = m_mods[i]->path();
    m_mods[i]->close();
    if (old != m_sources[i]) {
        std::error_code ec;
        fs::remove(old, ec);
    }
    fs::path source = m_sources[i];
    fs::path copy = fs::absolute(m_options.game_dir) / ".quorl-sim" /
                    (source.stem().string() + "_" + std::to_string(i + 1) + "_r" +
                     std::to_string(++g_reloaded_copies) + kLibExt);
    std::string why;
    if (!copy_library(source.string(), copy, &why) || !m_mods[i]->load(copy.string(), &why)) {
        m_failure = "the reload of mod " + std::to_string(i + 1) + " failed: " + why;
        if (error) *error = m_failure;
        return false;
    }
    link_mod(i);
    // The mod before it goes on into the fresh copy's hook: through its chain
    // link, or past the timed links through its own link record.
    void* hook = m_mods[i]->exports().input_hook;
    if (i > 0 && !relink(i - 1, hook)) m_mods[i - 1]->exports().link->game_input = reinterpret_cast<uint64_t>(hook);
    if (m_options.early_init) m_mods[i]->exports().early_init();
    return true;
}

bool Session::open_gamepad(std::string* error) {
    m_pad = std::make_unique<FakePad>();
    m_foreground = std::make_unique<Foreground>();
    std::string why;
    if (!m_pad->open(&why) || !m_foreground->open(&why)) {
        if (error) *error = "the gamepad script can't play: " + why;
        return false;
    }
    m_input.set_pad_sink([this](const PadInput& p) { m_pad->set(p); });
    m_input.set_key_sink([this](uint8_t vk, bool down) { m_foreground->send_key(vk, down); });
    return true;
}

void Session::ensure_world() {
    if (m_world) return;
    m_world = std::make_unique<World>(m_options.scenario, m_options.seed);
    m_game_side = std::make_unique<GameSide>(m_game, *m_world);
    m_ui = std::make_unique<GameUi>(m_game, m_world->timecycle(), m_options.scenario.ui);
    if (!m_source) {
        if (!m_options.scenario.frame_times.empty())
            m_source = std::make_unique<FixedFrameTimes>(m_options.scenario.frame_times);
        else
            m_source = std::make_unique<FrameTimeModel>(m_options.scenario.machine, m_options.seed);
    }
}

World& Session::world() {
    ensure_world();
    return *m_world;
}

GameSide& Session::game_side() {
    ensure_world();
    return *m_game_side;
}

GameUi& Session::ui() {
    ensure_world();
    return *m_ui;
}

void Session::apply_timed_events() {
    double now = m_simulated_ms / 1000.0;
    const Scenario& sc = m_options.scenario;

    // Fault windows drive only the switches they name, so that switches a
    // test sets by hand stay as set.
    if (!sc.faults.empty()) {
        std::map<std::string, std::optional<int>> on;
        for (const FaultWindow& f : sc.faults) {
            bool active = now >= f.from && (f.until < 0 || now < f.until);
            auto& slot = on[f.fault];
            if (active) slot = f.after;
        }
        FaultSwitches& sw = host_state().faults;
        for (const auto& [name, active] : on) {
            if (name == "create_fails") sw.create_fails = active.has_value();
            else if (name == "write_fails") sw.write_fails = active.has_value();
            else if (name == "short_write") sw.short_write = active.has_value();
            else if (name == "folder_create_fails") sw.folder_create_fails = active.has_value();
            else if (name == "move_fails") sw.move_fails = active.has_value();
            else if (name == "create_fail_after") sw.create_fail_after = active ? *active : -1;
        }
    }

    while (m_next_clock_jump < sc.clock_jumps.size() && now >= sc.clock_jumps[m_next_clock_jump].at)
        jump_clock_us(std::llround(sc.clock_jumps[m_next_clock_jump++].by_ms * 1000));

    // Key presses, and queued actions handed to the first mod from a thread of
    // their own, as a tool running beside the game would hand them over.
    m_input.before_hook(m_game, now, m_mods.empty() ? nullptr : &m_mods[0]->exports());

    // Reloads naming a mod the session doesn't have are refused by the
    // command line; here they are passed over.
    while (m_failure.empty() && m_next_reload < sc.reloads.size() && now >= sc.reloads[m_next_reload].at) {
        const Reload& r = sc.reloads[m_next_reload++];
        if (r.mod < 1 || r.mod > m_mods.size()) continue;
        int32_t status = 0;
        if (reload(r.mod - 1, &status, nullptr)) m_timeline.reload(now, r.mod, status);
    }
}

void Session::frame() {
    ensure_world();
    if (!m_failure.empty()) return;
    double ms;
    if (frame_time_ms)
        ms = frame_time_ms(m_frames);
    else if (m_options.frame_ms > 0)
        ms = m_options.frame_ms;
    else
        ms = m_source->next_ms(m_world->frame_inputs());
    // A frame time that is no number would hold the clock still while frames
    // play on: the session stops with the reason instead.
    if (!std::isfinite(ms)) {
        m_failure = "a frame time that is not a finite number (" + std::to_string(ms) + ")";
        return;
    }
    if (!(ms > 0)) ms = 0.001;
    if (m_options.realtime)
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000)));
    else
        advance_clock_us(static_cast<int64_t>(std::llround(ms * 1000)));
    m_simulated_ms += ms;
    ++m_frames;
    keep_frame_time(static_cast<float>(ms));
    // The game moves its world on by the frame it just drew, then runs its
    // scripts: the cheat-input function and with it the mods.
    m_world->step(ms / 1000.0);
    apply_timed_events();
    if (!m_failure.empty()) return;
    m_game_side->publish(ms);
    m_ui->frame(m_simulated_ms / 1000.0);
    void* entry = this->entry();
    // The start hooks run in the first hook call that finds a player; the
    // mods' cost counts from the call after it.
    bool player = m_world->has_player();
    // With several mods the world's control calls are counted at every link
    // of the chain, so the record can tell which mod held the game off.
    bool several = m_mods.size() > 1;
    auto control_calls = [](const void* world) -> uint64_t {
        return static_cast<const World*>(world)->control_calls().size();
    };
    m_cost.call(entry, m_frames, m_mods.size(), m_start_hooks_ran, m_simulated_ms / 1000.0,
                several ? +control_calls : nullptr, m_world.get());
    m_start_hooks_ran |= player;
    if (several) m_timeline.mod_controls(*m_world, m_simulated_ms / 1000.0, m_cost.probe_marks());
    m_timeline.frame(*m_world, m_simulated_ms / 1000.0, static_cast<float>(ms), m_ui.get());
    m_input.after_hook(entry);
}

void Session::keep_frame_time(float ms) {
    if (m_frame_times.size() < kFrameHistoryCap) m_frame_times.push_back(ms);
    m_slow_frames += ms >= kHitchMs;
    // A min-heap of the slowest frames: its top is the fastest of them.
    auto later = std::greater<float>();
    if (m_slowest.size() < kSlowestKept) {
        m_slowest.push_back(ms);
        std::push_heap(m_slowest.begin(), m_slowest.end(), later);
    } else if (ms > m_slowest.front()) {
        std::pop_heap(m_slowest.begin(), m_slowest.end(), later);
        m_slowest.back() = ms;
        std::push_heap(m_slowest.begin(), m_slowest.end(), later);
    }
}

const Timeline& Session::timeline() {
    ensure_world();
    m_timeline.finish(*m_world, m_simulated_ms / 1000.0);
    return m_timeline;
}

void Session::call_hook() {
    call_cheat_input(entry(), m_frames, 2, 3, 4);
}

void Session::stall(double ms) {
    double step = m_options.frame_ms > 0 ? m_options.frame_ms : 16.667;
    void* entry = this->entry();
    for (double left = ms; left > 0; left -= step) {
        double d = left < step ? left : step;
        if (m_options.realtime)
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(d * 1000)));
        else
            advance_clock_us(static_cast<int64_t>(std::llround(d * 1000)));
        m_simulated_ms += d;
        m_input.before_hook(m_game, m_simulated_ms / 1000.0, m_mods.empty() ? nullptr : &m_mods[0]->exports());
        m_input.after_hook(entry);
    }
}

void Session::run_seconds(double seconds) {
    double end = m_simulated_ms + seconds * 1000.0;
    while (m_simulated_ms < end && m_failure.empty()) frame();
}

std::vector<int32_t> Session::unload_all() {
    std::vector<int32_t> out(m_mods.size());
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
    if (m_simulated_ms > 0) r.average_fps = m_frames * 1000.0 / m_simulated_ms;
    if (m_frames > 0) {
        std::vector<float> sorted = m_slowest;
        std::sort(sorted.begin(), sorted.end(), std::greater<float>());
        size_t n = std::min<size_t>(sorted.size(), std::max<uint64_t>(1, m_frames / 100));
        double sum = 0;
        for (size_t i = 0; i < n; ++i) sum += sorted[i];
        r.low1_fps = 1000.0 * n / sum;
        r.slow_frames = m_slow_frames;
    }
    for (const std::string& f : r.files) {
        auto stamp = file_stamp(fs::path(m_options.game_dir) / f);
        auto before = m_files_before.find(f);
        if (before == m_files_before.end() || before->second != stamp) r.written.push_back({f, stamp.first});
    }
    if (m_world) {
        r.world = m_world->stats();
        r.messages = m_world->messages();
    }
    r.costs = m_cost.costs();
    std::vector<std::string> logs;
    for (const WrittenFile& w : r.written)
        if (fs::path(w.path).extension() == ".log") logs.push_back(w.path);
    r.write_failures = write_failures(m_options.game_dir, logs);
    std::error_code ec;
    r.mods_folder = fs::is_directory(fs::path(m_options.game_dir) / "mods", ec);
    return r;
}

bool make_mods_folder(const std::string& game_dir, std::string* error) {
    fs::path mods = fs::path(game_dir) / "mods";
    std::error_code ec;
    fs::create_directories(mods, ec);
    if (ec && error) *error = "can't create " + mods.string() + ": " + ec.message();
    return !ec;
}

std::vector<std::string> list_files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() == ".quorl-sim") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        // A file another process removes meanwhile is left out, not an error.
        fs::path name = fs::relative(it->path(), dir, ec);
        if (!ec) out.push_back(name.generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sim

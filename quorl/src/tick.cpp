// One tick of the runtime, run by quorl_input_hook once per game frame with
// the busy flag held. In order: bus heartbeat, hotkey poll, button-prompt
// input, the names queued from other threads, menu input, the home-thread
// check, game-side upkeep and the store's autosave, start hooks, timers and
// events, waiting actions, requested actions, the menu-open request, text
// prompt, menus, the images layer, button prompts, the profile report.
//
// An idle tick (nothing due, pressed or queued) takes the key snapshot,
// compares bindings and looks at empty lists; it allocates nothing.
#include "tick.h"

#include "bus_keys.h"

#include "fatal.h"
#include "game.h"
#include "link.h"
#include "log.h"
#include "storage.h"
#include "sys.h"
#include "textures.h"

namespace quorl::rt {
// The pending queue of quorl_queue_action (entry.cpp): every name queued
// since the last call, taken out under the queue's lock.
Vec<String> take_pending_names();
}  // namespace quorl::rt

namespace quorl {

using namespace rt;

namespace {

constexpr uint64_t kHomeAliveMs = 500;
constexpr uint64_t kForeignPressKeepMs = 2000;
constexpr size_t kMaxOtherThreads = 8;
constexpr uint32_t kLoggedHomeChanges = 5;

void add_to_run_list(Runtime& r, uint32_t action) {
    if (!r.run_list.contains(action)) r.run_list.push(action);
}

bool is_waiting(const Runtime& r, uint32_t action) {
    for (const TimedAction& w : r.waiting)
        if (w.action == action) return true;
    return false;
}

int64_t menu_of_action(const Runtime& r, uint32_t action) {
    for (size_t i = 0; i < r.menus.size(); ++i)
        if (r.menus[i].action == action) return static_cast<int64_t>(i);
    return -1;
}

// Step 4. Names are looked up after the queue's lock is released, so the log
// lock is never taken while the queue's is held.
void drain_pending_names(Runtime& r) {
    Vec<String> names = take_pending_names();
    for (const String& name : names) {
        if (std::optional<uint32_t> i = r.registry.find(name.view()))
            add_to_run_list(r, *i);
        else
            log_fmt("no action `{}` to run", name);
    }
}

// Step 6. False when the tick must end here: another thread is calling while
// the home thread is alive, so this tick's presses wait for the home thread.
bool claim_home_thread(Runtime& r, uint64_t now) {
    uint32_t tid = current_thread_id();
    if (tid != r.home_thread) {
        // Id 0 is no thread's: after an early start the first tick takes over.
        bool alive = r.home_thread != 0 && elapsed(r.last_home_tick_ms, now) <= kHomeAliveMs;
        if (alive) {
            for (uint32_t a : r.run_list) {
                bool queued = false;
                for (const TimedAction& p : r.foreign_presses) queued = queued || p.action == a;
                if (!queued) r.foreign_presses.push(TimedAction{a, now});
            }
            if (!r.other_threads.contains(tid) && r.other_threads.size() < kMaxOtherThreads) {
                r.other_threads.push(tid);
                log_fmt("the cheat-input handler also ran on thread {}; presses seen there are queued for the home "
                        "thread",
                        tid);
            }
            return false;
        }
        r.home_thread = tid;
        ++r.home_changes;
        if (r.home_changes <= kLoggedHomeChanges)
            log_fmt("actions now run on thread {} (the previous one stopped calling)", tid);
    }
    r.last_home_tick_ms = now;

    if (!r.foreign_presses.empty()) {
        // Presses handed over from other threads go ahead of this tick's own.
        r.run_scratch.clear();
        uint64_t dropped = 0;
        for (const TimedAction& p : r.foreign_presses) {
            if (elapsed(p.ms, now) <= kForeignPressKeepMs) {
                if (!r.run_scratch.contains(p.action)) r.run_scratch.push(p.action);
            } else {
                ++dropped;
            }
        }
        for (uint32_t a : r.run_list)
            if (!r.run_scratch.contains(a)) r.run_scratch.push(a);
        std::swap(r.run_list, r.run_scratch);
        r.foreign_presses.clear();
        if (dropped != 0)
            log_fmt("dropped {} hotkey press(es) queued on another thread for over {} ms", dropped,
                    kForeignPressKeepMs);
    }
    return true;
}

// Step 8.
void run_start_hooks(Runtime& r, uint64_t now) {
    if (r.start_hooks.empty() || !game_has_player(r)) return;
    Vec<Hook> hooks = std::move(r.start_hooks);
    for (Hook& h : hooks) {
        TickContext ctx{r, now};
        Status s = h ? h(ctx) : Status();
        if (!s) log_fmt("start hook failed: {}", s.error());
        h.reset();
    }
}

// Step 13: each waiting action once more, with its first attempt's time.
void run_waiting_actions(Runtime& r, uint64_t now) {
    if (r.waiting.empty()) return;
    std::swap(r.waiting, r.waiting_scratch);
    for (size_t i = 0; i < r.waiting_scratch.size(); ++i) {
        TimedAction w = r.waiting_scratch[i];
        run_action(r, w.action, w.ms, now, Attempt::Retry);
    }
    r.waiting_scratch.clear();
}

// A menu's own hotkey on a key that types, while the menu takes text: the
// press is the player's typing, not a toggle.
bool hotkey_types_into(const Runtime& r, const MenuSlot& m, const KeyState& keys) {
    if (!menu_takes_text(m)) return false;
    uint8_t mods = modifier_mask(keys);
    for (const Binding& b : r.registry[m.action].bindings)
        if (binding_types_character(b) && binding_down(keys, mods, b)) return true;
    return false;
}

// Step 14.
void run_requested_actions(Runtime& r, const KeyState& keys, uint64_t now) {
    for (size_t k = 0; k < r.run_list.size(); ++k) {
        uint32_t action = r.run_list[k];
        int64_t menu = menu_of_action(r, action);
        if (menu >= 0) {
            size_t index = static_cast<size_t>(menu);
            if (!hotkey_types_into(r, r.menus[index], keys)) toggle_menu(r, index, now);
            continue;
        }
        // While a menu of this copy shows, presses are dropped, not kept.
        if (any_menu_open(r)) continue;
        if (is_waiting(r, action)) continue;
        run_action(r, action, now, now, Attempt::First);
    }
}

// Step 19.
void report_profile(Runtime& r, uint64_t now) {
    Vec<ProfileScope> scopes;
    if (!r.profile.take_due(r.config.profile_ms, now, &scopes)) return;
    Vec<String> lines = profile_report_lines(std::move(scopes));
    for (const String& line : lines) log_line(line.view());
}

void run_tick(Runtime& r, uint64_t now) {
    bus_heartbeat(r, now);
    check_shared_keys(r, now);

    r.run_list.clear();
    KeyState keys;
    bool any_key = key_snapshot(&keys);
    // With no key down and none held at the last poll, every edge stays up.
    if (any_key || r.hotkey_held) poll_hotkeys(r, keys, now);

    button_prompt_input(r, keys, now);
    drain_pending_names(r);
    menu_input(r, keys, now);

    if (!claim_home_thread(r, now)) return;

    weather_lock_upkeep(now);
    game_upkeep(r, now);
    store_upkeep(r, now);
    run_start_hooks(r, now);

    bool profiling = r.config.profile_actions;
    uint64_t timers_start = profiling ? now_us() : 0;
    TickContext ctx{r, now};
    r.schedule.run_due(ctx, now);
    deliver_events(r, now);
    if (profiling) profile_record(r.profile.scopes, "timers", elapsed(timers_start, now_us()));

    run_waiting_actions(r, now);
    run_requested_actions(r, keys, now);

    if (r.menu_open_requested) {
        r.menu_open_requested = false;
        if (!r.menus.empty() && !r.menus[0].open()) toggle_menu(r, 0, now);
    }

    serve_text_prompt(r, now);
    serve_menus(r, now);
    serve_images(r);
    show_button_prompts(r, now);
    report_profile(r, now);
}

}  // namespace

void poll_hotkeys(Runtime& r, const KeyState& state, uint64_t now) {
    uint8_t mods = modifier_mask(state);
    uint32_t index = 0;
    bool held = false;
    for (Action& a : r.registry) {
        bool down = false;
        for (const Binding& b : a.bindings) {
            if (binding_down(state, mods, b)) {
                down = true;
                break;
            }
        }
        if (a.edge.press(down, now)) add_to_run_list(r, index);
        held |= down;
        ++index;
    }
    r.hotkey_held = held;
}

void run_action(Runtime& r, uint32_t index, uint64_t first_attempt, uint64_t now, Attempt attempt) {
    Action& a = r.registry[index];
    bool profiling = r.config.profile_actions;
    uint64_t start = profiling ? now_us() : 0;
    TickContext ctx{r, now};
    Status result = a.callback ? a.callback(ctx) : Status();
    if (profiling) profile_record(r.profile.scopes, "action:", a.name.view(), elapsed(start, now_us()));

    if (result) {
        if (attempt == Attempt::Retry)
            log_fmt("action `{}` done after waiting {} ms", a.name, elapsed(first_attempt, now));
        return;
    }
    if (result.error().kind == ErrorKind::ModelStreaming) {
        if (elapsed(first_attempt, now) < r.config.model_wait_ms) {
            if (attempt == Attempt::First) log_fmt("action `{}`: waiting for a model to stream in", a.name);
            r.waiting.push(TimedAction{index, first_attempt});
        } else {
            log_fmt("action `{}` failed: {}", a.name, RuntimeError::of(ErrorKind::ModelTimeout));
        }
        return;
    }
    log_fmt("action `{}` failed: {}", a.name, result.error());
}

void tick_runtime(Runtime& r, uint64_t now) {
    if (r.borrowed) QUORL_FATAL("the runtime was entered again while one of its callbacks ran");
    r.borrowed = true;
    run_tick(r, now);
    r.borrowed = false;
}

}  // namespace quorl

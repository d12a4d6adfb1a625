// The runtime's start-up and stop sequences.
#include "runtime.h"

#include "link.h"
#include "log.h"
#include "sys.h"
#include "tick.h"
#include "utf.h"

namespace quorl {

using namespace rt;

namespace {

constexpr Str kRuntimeVersion = "0.2.21";

Str embedded_text() {
    const char* field = host().embedded_config;
    size_t n = 0;
    while (n < kEmbeddedConfigSize && field[n] != '\0') ++n;
    return Str(field, n);
}

void log_mod_line(const Runtime& r) {
    String line = format("mod: {} {}", r.mod_name, r.mod_version);
    if (!r.mod_author.empty()) format_to(line, " by {}", r.mod_author);
    if (!r.mod_address.empty()) format_to(line, " ({})", r.mod_address);
    if (!r.mod_description.empty()) format_to(line, ": {}", r.mod_description);
    log_line(line.view());
}

void log_banner(const ModInfo& info) {
    log_fmt("Quorl {} running {} {} (mod {} of {}); game timestamp {:#010x}", kRuntimeVersion, info.name.view(),
            info.version, mod_index() + 1, mod_count(), host().game_timestamp);
}

}  // namespace

int64_t Runtime::find_action(Str name) const {
    std::optional<uint32_t> i = registry.find(name);
    return i ? static_cast<int64_t>(*i) : -1;
}

int64_t runtime_find_action(const Runtime& r, Str name) { return r.find_action(name); }

Runtime* start_runtime(bool early, uint32_t thread_id) {
    if (!link_ok()) return nullptr;
    return start_runtime(quorl_mod_info(), &quorl_define_mod, early, thread_id);
}

Runtime* start_runtime(const ModInfo& info, ModDefinition (*define)(), bool early, uint32_t thread_id) {
    if (!link_ok()) return nullptr;

    // Configuration: the embedded text, then quorl.toml beside the game's executable.
    String folder = game_folder();
    String toml_path = folder.clone();
    toml_path.append("quorl.toml");
    String raw;
    bool have_file = !folder.empty() && read_file_limited(toml_path.view(), 65536, &raw);
    String toml_text;
    if (have_file) utf8_append_lossy(toml_text, raw.view());
    StartupConfig cfg = load_startup_config(embedded_text(), have_file ? &toml_text : nullptr);

    // A name made at run time that breaks the rule would name a folder and a
    // log nobody finds, or leave the mod's folder.
    if (!is_valid_mod_name(info.name)) {
        open_startup_log(cfg.quorl.log_file, "quorl_unnamed_mod");
        log_banner(info);
        log_fmt("mod: the name `{}` is not 1 to 47 lower-case letters, digits, `_` and `-`; not running",
                info.name.view());
        return nullptr;
    }

    // The same mod installed twice: the copy that comes second finds the
    // first one's slot on the bus before it opens a log (the two would write
    // one file at offsets of their own) and runs nothing.
    BusSeat seat;
    if (cfg.quorl.enabled) seat = take_bus_seat(info.name, info.version, now_ms());
    if (seat.twin >= 0) {
        open_startup_log(cfg.quorl.log_file, info.name, true);
        log_banner(info);
        log_fmt("bus: {} is running already from another library (mod slot {}); this copy stands down and runs "
                "nothing: the same mod is installed twice",
                info.name.view(), seat.twin);
        return nullptr;
    }

    // The mod's name names the log with several mods; none of the mod's code
    // runs before the configuration allows it.
    open_startup_log(cfg.quorl.log_file, info.name);
    log_banner(info);
    log_fmt("config: embedded {} bytes, quorl.toml {}", cfg.embedded_bytes, cfg.file_read ? "read" : "not found");
    if (!cfg.quorl.enabled) {
        log_line("quorl.enabled = false: not running any actions");
        return nullptr;
    }

    Runtime* r = make<Runtime>();
    r->config = cfg.quorl;
    r->entries = std::move(cfg.entries);
    r->mod_name = String(info.name);
    r->mod_version = String(info.version);
    r->mod_author = String(info.author);
    r->mod_description = String(info.description);
    r->mod_address = String(info.address);
    // The saved settings lie over the configuration before the mod is built.
    read_saved_settings(*r, cfg.warnings);
    ModDefinition def = define();
    r->start_hooks = std::move(def.start_hooks);
    r->unload_hooks = std::move(def.unload_hooks);
    r->bus.event_handlers = std::move(def.event_handlers);
    r->bus.game_event_handlers = std::move(def.game_event_handlers);
    r->bus.entity_created_handlers = std::move(def.entity_created_handlers);
    r->bus.entity_removed_handlers = std::move(def.entity_removed_handlers);
    r->bus.exports = std::move(def.exports);

    // The menus' actions first, then the mod's own, in the order given. A
    // menu whose action name is taken is dropped.
    Registry& reg = r->registry;
    for (size_t i = 0; i < def.menus.size(); ++i) {
        String name = i == 0 ? String("menu") : format("menu_{}", i + 1);
        std::optional<uint32_t> index =
            reg.register_action(name.view(), Vec<Binding>{def.menus[i].key},
                                [](TickContext&) -> ActionResult { return {}; });
        if (!index) continue;
        MenuSlot& slot = r->menus.emplace();
        slot.def = std::move(def.menus[i]);
        slot.action = *index;
    }
    for (ActionDef& a : def.actions) reg.register_action(a.name.view(), std::move(a.bindings), std::move(a.callback));

    log_mod_line(*r);

    Vec<KeyOverrideTarget> targets = reg.override_targets();
    apply_key_overrides(targets.span(), r->entries.span(), mod_count() == 1, reg.warnings);
    reg.check_shared_hotkeys();
    for (const String& w : cfg.warnings) log_fmt("config: {}", w);
    for (const String& w : reg.warnings) log_fmt("config: {}", w);
    reg.warnings.reset();
    reg.log_bindings();

    if (early) {
        r->home_thread = 0;
        log_line("registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
    } else {
        // The start-up ran on the home thread: it counts as that thread's
        // first sign of life, so a second thread calling before the first
        // tick does not take over.
        r->home_thread = thread_id;
        r->last_home_tick_ms = now_ms();
        log_fmt("running actions on thread {} (the thread of the first cheat-input call)", thread_id);
    }
    join_bus(*r, now_ms(), seat);
    return r;
}

void stop_runtime(Runtime& r) {
    log_line("unloading: a hot-reload host stops this copy of the mod");
    r.unloading = true;
    Vec<Hook> hooks = std::move(r.unload_hooks);
    for (Hook& h : hooks) {
        TickContext ctx{r, now_ms()};
        Status s = h(ctx);
        if (!s) log_fmt("unload hook failed: {}", s.error());
        h.reset();
    }
    stop_menus(r);
    clear_images(r);
    release_game_features(r);
    stop_button_prompts(r);
    clear_prompt_records(r);
    leave_bus(r);
    log_line("unloaded");
}

}  // namespace quorl

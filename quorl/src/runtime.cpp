// The runtime's start-up and stop sequences.
#include "runtime.h"

#include "link.h"
#include "log.h"
#include "sys.h"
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

}  // namespace

int64_t Runtime::find_action(Str name) const {
    for (size_t i = 0; i < actions.size(); ++i)
        if (str_equal(actions[i].name.view(), name)) return static_cast<int64_t>(i);
    return -1;
}

Runtime* start_runtime(bool early, uint32_t thread_id) {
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

    // The mod's definition names the log with several mods, so it comes first;
    // none of its code runs before the configuration allows it.
    ModDefinition def = quorl_define_mod();

    open_startup_log(cfg.quorl.log_file, def.name.view());
    log_fmt("Quorl {} running {} {} (mod {} of {}); game timestamp {:#010x}", kRuntimeVersion, def.name,
            def.version, mod_index() + 1, mod_count(), host().game_timestamp);
    log_fmt("config: embedded {} bytes, quorl.toml {}", cfg.embedded_bytes, cfg.file_read ? "read" : "not found");
    if (!cfg.quorl.enabled) {
        log_line("quorl.enabled = false: not running any actions");
        return nullptr;
    }

    Runtime* r = make<Runtime>();
    r->config = cfg.quorl;
    r->entries = std::move(cfg.entries);
    r->mod_name = std::move(def.name);
    r->mod_version = std::move(def.version);
    r->mod_author = std::move(def.author);
    r->mod_description = std::move(def.description);
    r->mod_address = std::move(def.address);
    // The saved settings lie over the configuration before the mod is built.
    read_saved_settings(*r, cfg.warnings);
    r->start_hooks = std::move(def.start_hooks);
    r->unload_hooks = std::move(def.unload_hooks);
    for (ActionDef& a : def.actions) {
        Action& act = r->actions.emplace();
        act.name = std::move(a.name);
        act.bindings = std::move(a.bindings);
        act.callback = std::move(a.callback);
    }

    log_mod_line(*r);
    for (const String& w : cfg.warnings) log_fmt("config: {}", w);
    for (const Action& a : r->actions) log_fmt("action `{}` (unbound)", a.name);

    if (early) {
        r->home_thread = 0;
        log_line("registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
    } else {
        r->home_thread = thread_id;
        log_fmt("running actions on thread {} (the thread of the first cheat-input call)", thread_id);
    }
    return r;
}

void tick_runtime(Runtime& r, uint64_t now) {
    (void)r;
    (void)now;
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
    log_line("unloaded");
}

}  // namespace quorl

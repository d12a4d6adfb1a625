#!/usr/bin/env bash
# Makes a minimal mod project outside this repository, ready to build and to
# test under quorl-sim: one action on a hotkey, one menu page, one saved
# setting and one end-to-end test.
# Usage: scripts/new-mod.sh NAME DIR
#   NAME  the mod's name: 1 to 47 of a-z, 0-9 and _ (it names the mod's
#         folder, its log and its library)
#   DIR   the project's folder (made; must be empty if it exists)
# Then, against this checkout or an installed SDK (cmake --install):
#   cmake -S DIR -B DIR/build -DQUORL_SOURCE=<this repository>   or
#   cmake -S DIR -B DIR/build -DCMAKE_PREFIX_PATH=<install prefix>
#   cmake --build DIR/build && ctest --test-dir DIR/build
set -euo pipefail
[ $# -eq 2 ] || { sed -n '2,14p' "$0" >&2; exit 2; }
name=$1 dir=$2
[[ "$name" =~ ^[a-z0-9_]{1,47}$ ]] || { echo "new-mod.sh: the name must be 1 to 47 of a-z, 0-9 and _: $name" >&2; exit 2; }
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then echo "new-mod.sh: $dir is not empty" >&2; exit 2; fi
mkdir -p "$dir"

sed "s/@NAME@/$name/g" >"$dir/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(@NAME@ LANGUAGES C CXX ASM)

# The SDK: a checkout of quorl_fps (-DQUORL_SOURCE=<path>), else the installed package.
if(QUORL_SOURCE)
  add_subdirectory(${QUORL_SOURCE} quorl)
else()
  find_package(quorl REQUIRED)
endif()

quorl_add_mod(@NAME@ @NAME@.cpp)

# Two presses of the hotkey, then the menu's "Save" row: the log counts, the
# setting is saved.
enable_testing()
quorl_add_sim_test(@NAME@_sim MOD @NAME@
    ARGS --press "1s Ctrl+F7" --press "1.5s Ctrl+F7" --press "2s Ctrl+F8" --press "2.5s Down" --press "3s Enter"
    EXPECT quorl.log "@NAME@: 2 press(es)"
    EXPECT mods/@NAME@/settings.toml "presses = \"2\"")
CMAKE

sed "s/@NAME@/$name/g" >"$dir/$name.cpp" <<'CPP'
// @NAME@: Ctrl+F7 counts presses; the menu (Ctrl+F8) shows the count and
// saves it, so the count goes on at the next start.
#include "game.h"
#include "log.h"
#include "mod.h"
#include "storage.h"

using namespace quorl;

namespace {
// Globals must be constant-initialised: a mod library runs no constructors.
constinit uint64_t g_presses = 0;
}  // namespace

ModInfo quorl_mod_info() { return {"@NAME@", "0.1.0", "", "Counts presses of Ctrl+F7", ""}; }

ModDefinition quorl_define_mod() {
    ModDefinition def;
    def.on_start([](TickContext& ctx) -> rt::Status {
        g_presses = get_u64(ctx.runtime, "presses").value_or(0);
        return {};
    });
    def.action("@NAME@_count", {bind(kCtrl, Key::F7)}, [](TickContext&) -> ActionResult {
        ++g_presses;
        rt::log_fmt("@NAME@: {} press(es)", g_presses);
        rt::Result<bool> shown = notify(rt::format("Pressed {} time(s)", g_presses).view());
        if (!shown) return shown.error();
        return {};
    });

    MenuDef menu;
    menu.title = "@NAME@";
    menu.key = bind(kCtrl, Key::F8);
    menu.build_root = [](TickContext&) -> rt::Result<MenuPage> {
        Vec<MenuItem> rows;
        rows.push(MenuItem("Presses", MenuItemKind::Plain).with_value(rt::format("{}", g_presses).view()));
        rows.push(MenuItem("Save", MenuItemKind::Plain).with_help("Keeps the count for the next start"));
        return MenuPage(1, "@NAME@", std::move(rows));
    };
    menu.handle = [](TickContext& ctx, MenuStack&, const MenuEvent& e) -> rt::Status {
        if (e.kind != MenuEventKind::Activate || e.row != 1) return {};
        if (rt::Status s = set_number(ctx.runtime, "presses", g_presses); !s) return s;
        return save_settings(ctx.runtime);
    };
    def.menu(std::move(menu));
    return def;
}
CPP
echo "new-mod.sh: made $dir ($name.cpp, CMakeLists.txt)"

/*
 * Composes one menu view from an optional TOML file and command-line texts, and draws it into a
 * PNG without starting a session. add_draw_menu_command() has to run before the command line is
 * parsed, as it binds the options to a single static argument object; run_draw_menu() reads that
 * object afterwards. The file's values go into the view first and the options given replace them,
 * then the view is drawn on a canvas of the backdrop colour and written out. An error on the way
 * prints a message and returns 1.
 */
#include "menu_tool.h"

#include "canvas.h"
#include "menu_view.h"

// Has to stand before the include. With exceptions off, toml::parse returns a result that can be
// tested, which read_view_file() depends on.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

constexpr int kStageWidth = 1920, kStageHeight = 1080;

struct DrawMenuArgs {
    std::string view_file;
    std::string title, search, position, rows, rows_file, help;
    bool no_search = false;
    int32_t selected = -1;
    std::string backdrop = "3A4A5A";
    std::string out;
};

// Static because CLI11 keeps references to the fields: add_draw_menu_command() has returned by the
// time the parse fills them.
DrawMenuArgs& args() {
    static DrawMenuArgs a;
    return a;
}

// "\t", "\n" and "\\" in a command-line text; any other backslash stays.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has no partner and is kept. The extra ++i consumes the pair,
        // so two backslashes followed by n give one backslash and the letter n, not a line break.
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[i + 1];
            if (n == 't' || n == 'n' || n == '\\') {
                out += n == 't' ? '\t' : n == 'n' ? '\n' : '\\';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool read_text(const std::string& path, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "can't read " + path;
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// A view file: title, search (absent: no search text), position, rows,
// selected and help, all optional.
bool read_view_file(const std::string& path, MenuViewCall* view, std::string* error) {
    std::string text;
    if (!read_text(path, &text, error)) return false;
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        *error = path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    const toml::table& t = parsed.table();
    // Walks the keys found instead of looking up the known ones, so that a misspelt key is an
    // error and isn't silently ignored.
    for (const auto& [key, node] : t) {
        std::string k(key.str());
        if (k == "selected") {
            // value_exact converts nothing, so 2.0 or "2" is refused. The range is tested on 64
            // bits, before the cast could change the value.
            std::optional<int64_t> v = node.value_exact<int64_t>();
            if (!v || *v < -1 || *v > INT32_MAX) {
                *error = path + ": `selected` must be a whole number, -1 or more";
                return false;
            }
            view->selected = static_cast<int32_t>(*v);
            continue;
        }
        // `search` has no entry because its field is optional, unlike the plain strings here. It
        // is the one key allowed past the next check with a null field.
        std::string* field = k == "title"      ? &view->title
                             : k == "position" ? &view->position
                             : k == "rows"     ? &view->rows
                             : k == "help"     ? &view->help
                                               : nullptr;
        std::optional<std::string> v = node.value_exact<std::string>();
        if (k != "search" && !field) {
            *error = path + ": unknown key `" + k + "`";
            return false;
        }
        if (!v) {
            *error = path + ": `" + k + "` must be a string";
            return false;
        }
        if (field)
            *field = *v;
        else
            view->search = *v;
    }
    return true;
}

bool parse_backdrop(const std::string& s, Rgb* out) {
    std::string hex = s;
    if (hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0) hex = hex.substr(2);
    if (hex.rfind('#', 0) == 0) hex = hex.substr(1);
    // Six hex digits are made sure of first, so stoul can't throw. "#3A4A5A" and "0x3A4A5A" pass;
    // the short form "#FFF" doesn't.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *out = rgb_of(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    return true;
}

}  // namespace

CLI::App* add_draw_menu_command(CLI::App& app) {
    DrawMenuArgs& a = args();
    CLI::App* cmd = app.add_subcommand(
        "draw-menu",
        "draw a menu view as the user-interface movie shows it after quorl_set, into a 1920x1080 PNG. Texts "
        "given on the command line take \\t, \\n and \\\\ escapes; options override the view file's keys");
    cmd->add_option("--out", a.out, "the PNG file to write")->required();
    cmd->add_option("--view", a.view_file,
                    "a TOML file with the view: title, search (absent: no search text), position, rows, "
                    "selected, help");
    cmd->add_option("--title", a.title, "the banner's title");
    cmd->add_option("--search", a.search, "the search text (\"\" for an empty one; not given: none)");
    cmd->add_flag("--no-search", a.no_search, "no search text, whatever the view file says")->excludes("--search");
    cmd->add_option("--position", a.position, "the position text at the right of the search bar, e.g. 3/12");
    cmd->add_option("--rows", a.rows,
                    "the rows: lines \"{marker}\\t{label}\\t{value}\" joined by \\n; marker 0 or 1 a toggle "
                    "off or on, a a row with a value, s a row that opens a page");
    cmd->add_option("--rows-file", a.rows_file, "a file whose text is the rows (one row a line)")
        ->excludes("--rows");
    cmd->add_option("--selected", a.selected, "the selected row's index among the rows, -1 for none")
        ->check(CLI::Range(-1, INT32_MAX));
    cmd->add_option("--help-text", a.help, "the selected row's help (empty: no help line)");
    cmd->add_option("--backdrop", a.backdrop, "the stage colour behind the view, as RRGGBB (default 3A4A5A)");
    return cmd;
}

int run_draw_menu(const CLI::App& cmd) {
    const DrawMenuArgs& a = args();
    std::string error;
    MenuViewCall view;
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "quorl-sim: draw-menu: %s\n", message.c_str());
        return 1;
    };
    if (!a.view_file.empty() && !read_view_file(a.view_file, &view, &error)) return fail(error);
    // Tests whether the option was given, not whether its text is empty, so `--title ""` clears a
    // title from the view file.
    if (cmd.count("--title")) view.title = unescape(a.title);
    if (cmd.count("--search")) view.search = unescape(a.search);
    // No search text and an empty one are different states: reset() gives the first, `--search ""`
    // the second.
    if (a.no_search) view.search.reset();
    if (cmd.count("--position")) view.position = unescape(a.position);
    if (cmd.count("--rows")) view.rows = unescape(a.rows);
    // The file holds real tabs and line breaks, so its text isn't unescaped. Line ends at its
    // close are dropped, so that the text stops at the last row.
    if (cmd.count("--rows-file")) {
        std::string text;
        if (!read_text(a.rows_file, &text, &error)) return fail(error);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        view.rows = text;
    }
    if (cmd.count("--selected")) view.selected = a.selected;
    if (cmd.count("--help-text")) view.help = unescape(a.help);
    Rgb backdrop;
    if (!parse_backdrop(a.backdrop, &backdrop)) return fail("--backdrop must be a colour RRGGBB, e.g. 3A4A5A");

    Canvas stage(kStageWidth, kStageHeight, backdrop);
    draw_menu_view(stage, view);
    if (!write_png(a.out, stage.width(), stage.height(), stage.pixels(), &error)) return fail(error);
    return 0;
}

}  // namespace sim

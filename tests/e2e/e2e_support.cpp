#include "e2e_support.h"

#include "host.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace e2e {

#ifdef _WIN32
namespace {

// MinGW's directory iteration opens a folder through a buffer of 260
// characters, so folders with longer paths are walked with FindFirstFileW on
// the long form of the path, which Windows and Wine take at any length.
// Calls visit(relative path, is folder) for everything below dir, a folder
// after its contents.
template <class Visit>
void walk(const std::wstring& dir, const std::wstring& relative, Visit& visit) {
    std::wstring at = relative.empty() ? dir : dir + L"\\" + relative;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((at + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder && visit.descend(path)) walk(dir, path, visit);
        visit(path, folder);
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

std::wstring long_form(const std::string& dir) {
    std::wstring w = fs::absolute(dir).wstring();
    for (wchar_t& c : w)
        if (c == L'/') c = L'\\';
    return w.rfind(L"\\\\", 0) == 0 ? w : L"\\\\?\\" + w;
}

void remove_tree(const std::string& dir) {
    struct {
        std::wstring root;
        bool descend(const std::wstring&) { return true; }
        void operator()(const std::wstring& path, bool folder) {
            std::wstring full = root + L"\\" + path;
            if (folder)
                RemoveDirectoryW(full.c_str());
            else
                DeleteFileW(full.c_str());
        }
    } remove{long_form(dir)};
    walk(remove.root, L"", remove);
    RemoveDirectoryW(remove.root.c_str());
}

}  // namespace
#else
namespace {
void remove_tree(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}
}  // namespace
#endif

std::vector<std::string> files_below(const std::string& dir) {
#ifdef _WIN32
    struct {
        std::vector<std::string> files;
        bool descend(const std::wstring& path) { return path != L".quorl-sim"; }
        void operator()(const std::wstring& path, bool folder) {
            if (!folder) files.push_back(fs::path(path).generic_string());
        }
    } list;
    walk(long_form(dir), L"", list);
    std::sort(list.files.begin(), list.files.end());
    return list.files;
#else
    return sim::list_files(dir);
#endif
}

std::string mod_path() {
    if (const char* p = std::getenv("QUORL_MOD")) return p;
#ifdef _WIN32
    return (fs::current_path() / "quorl_fps.dll").string();
#else
    return (fs::current_path() / "quorl_fps.so").string();
#endif
}

std::string fresh_game_dir(const std::string& test_name) {
    fs::path dir = fs::temp_directory_path() / "quorl-e2e" / test_name;
    remove_tree(dir.string());
    fs::create_directories(dir);
    return dir.string();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string sim_program() {
#ifdef _WIN32
    return "sim\\quorl-sim.exe";
#else
    return (fs::current_path() / "sim" / "quorl-sim").string();
#endif
}

int run_sim(const std::string& args, std::string* out, bool with_errors) {
    // A file of its own per run: under Wine, a run right after one that made
    // a window of quorl-sim's was seen to leave the shared file as the first
    // run wrote it (its redirection never took effect, cmd.exe still said 0).
    static int runs = 0;
    std::string file =
        (fs::temp_directory_path() / ("quorl-e2e-sim-output-" + std::to_string(++runs) + ".txt")).string();
    std::string cmd = sim_program() + " " + args + " > \"" + file + "\"" + (with_errors ? " 2>&1" : "");
#ifdef _WIN32
    cmd = "\"" + cmd + "\"";  // cmd.exe drops the outermost quotes
#endif
    int status = std::system(cmd.c_str());
    *out = read_file(file);
    std::error_code ignored;
    fs::remove(file, ignored);
    // Text written to a Windows console stream ends its lines in CR LF.
    for (size_t at; (at = out->find("\r\n")) != std::string::npos;) out->erase(at, 1);
#ifndef _WIN32
    if (WIFEXITED(status)) status = WEXITSTATUS(status);
#endif
    return status;
}

void write_file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

namespace {

// The CR LF separated lines of `text`, with their time stamps removed.
std::vector<std::string> stamped_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 2;
        size_t close = line.find("] ");
        out.push_back(close != std::string::npos && !line.empty() && line[0] == '[' ? line.substr(close + 2) : line);
    }
    return out;
}

}  // namespace

std::vector<std::string> log_lines(const std::string& path) { return stamped_lines(read_file(path)); }

std::vector<std::string> debug_lines(size_t offset) {
    std::string text = sim::debug_output_text().substr(offset);
    std::string without_prefix;
    for (size_t pos = 0; pos < text.size();) {
        if (text.compare(pos, 7, "quorl: ") == 0) pos += 7;
        size_t end = text.find("\r\n", pos);
        end = end == std::string::npos ? text.size() : end + 2;
        without_prefix.append(text, pos, end - pos);
        pos = end;
    }
    return stamped_lines(without_prefix);
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace e2e

#include "e2e_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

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
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> log_lines(const std::string& path) {
    std::vector<std::string> out;
    std::string text = read_file(path);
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

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace e2e

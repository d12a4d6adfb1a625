/*
 * Keeps a process-wide record of file events while switched on. A map ties each open handle to its
 * path from journal_opened to journal_closed, and journal_written can mark that handle damaged in
 * between. Closing an undamaged write handle reads the file back by path and appends its hash,
 * while moves and faults append entries directly. One mutex guards both the map and the list.
 */
#include "host_services_journal.h"
#include "host.h"
#include "text.h"

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace sim {

namespace {

struct OpenFile {
    std::string path;
    bool writing = false;
    bool damaged = false;  // a write failed or was short
};

std::atomic<bool> g_on{false};
std::mutex g_mutex;
std::vector<JournalEntry> g_entries;
std::map<void*, OpenFile> g_open;

void add(JournalEntry e) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_entries.push_back(std::move(e));
}

}  // namespace

void journal_enable(bool on) {
    std::lock_guard<std::mutex> g(g_mutex);
    // Switching either way starts from nothing: a handle opened earlier is then unknown, and
    // closing it adds no entry.
    g_on = on;
    g_entries.clear();
    g_open.clear();
}

std::vector<JournalEntry> journal_entries() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_entries;
}

std::string journal_path(const char16_t* path) {
    return host_file_path(path);
}

void journal_opened(void* handle, const char16_t* path, bool writing) {
    if (!g_on) return;
    std::string p = journal_path(path);
    {
        // The lock ends with this block because add() takes the same non-recursive mutex.
        std::lock_guard<std::mutex> g(g_mutex);
        g_open[handle] = OpenFile{p, writing, false};
    }
    if (writing) add({JournalKind::Created, p, 0, ""});
}

void journal_written(void* handle, bool complete) {
    // Damage sticks: a later full write does not clear it.
    if (!g_on || complete) return;
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = g_open.find(handle);
    if (it != g_open.end()) it->second.damaged = true;
}

void journal_closed(void* handle) {
    if (!g_on) return;
    OpenFile f;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        auto it = g_open.find(handle);
        if (it == g_open.end()) return;
        f = it->second;
        g_open.erase(it);
    }
    // Hashing runs outside the lock, so reading a large file does not hold up other threads.
    if (f.writing && !f.damaged) add({JournalKind::Complete, f.path, file_hash(f.path), ""});
}

void journal_moved(const char16_t* to) {
    if (!g_on) return;
    std::string p = journal_path(to);
    add({JournalKind::Complete, p, file_hash(p), ""});
}

void journal_fault(const std::string& what, const std::string& path) {
    if (!g_on) return;
    add({JournalKind::Fault, path, 0, what});
}

std::string journal_handle_path(void* handle) {
    if (!g_on) return "";
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = g_open.find(handle);
    return it == g_open.end() ? "" : it->second.path;
}

uint64_t bytes_hash(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t file_hash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An empty file still opens, so it gets the hash of no bytes rather than this 0.
    if (!in) return 0;
    std::ostringstream ss;
    ss << in.rdbuf();
    return bytes_hash(ss.str());
}

}  // namespace sim

// The runtime log.
#include "log.h"

#include "link.h"
#include "sys.h"

namespace quorl::rt {

namespace {

// `open` and `file` change together under `lock_word`: `file` is null whenever `open` is false.
struct LogState {
    void* lock_word;
    bool open;
    FileHandle file;
    uint64_t start_ms;
};
constinit LogState g_log = {nullptr, false, nullptr, 0};
// The recorded name lives outside the locked state: it is written once per start-up.
constinit String* g_log_name = nullptr;

// The String is made on the first call and refilled afterwards, so a view from log_name() may not
// outlive the next start-up.
void set_log_name(Str name) {
    if (g_log_name == nullptr) g_log_name = make<String>();
    g_log_name->clear();
    g_log_name->append(name);
}

bool try_open(const String& full_path) {
    open_log(&full_path);
    return log_file_open();
}

// The log's own file, emptied; where a link (or a file with other names)
// stands at its name, a new file replaces that name.
FileHandle open_log_file(Str full_path) {
    OwnFile why = OwnFile::Failed;
    FileHandle h = open_own_file(full_path, &why);
    // Only a refusal leads to a replacement file; any other failure gives null, and the log then
    // runs without a file.
    if (h == nullptr && why == OwnFile::Refused) h = create_new_file(full_path);
    return h;
}

}  // namespace

void open_log(const String* full_path) {
    // Opened before the lock is taken, so threads that are logging don't wait for the file system.
    FileHandle fresh = full_path != nullptr ? open_log_file(full_path->view()) : nullptr;
    LockGuard guard(&g_log.lock_word);
    // Reset even without a file, so the stamps on debugger lines restart from zero too.
    g_log.start_ms = now_ms();
    if (g_log.open) close_file(g_log.file);
    g_log.file = fresh;
    g_log.open = fresh != nullptr;
}

String open_startup_log(bool log_file, Str mod_name, bool twin) {
    FolderUnknown why = FolderUnknown::NoPath;
    String folder = game_folder(&why);
    // Without the game's folder every name below would be relative to the
    // process's current folder: nothing is written, and the debugger is told
    // once per start (configuration and storage refuse on their own).
    if (folder.empty()) debug_output(folder_unknown_line(why));
    if (!log_file || folder.empty()) {
        open_log(nullptr);
        set_log_name("quorl.log");
        return String("quorl.log");
    }
    String name;
    // Tested before the mod count, and without a fallback: at index 1 the name ends in ".2.log".
    // The name is recorded and returned even when the open fails, so only log_file_open() tells
    // whether a file is there.
    if (twin) {
        String mods = folder.clone();
        mods.append("mods");
        ensure_folder(mods.view());
        name = format("mods\\{}.{}.log", mod_name, mod_index() + 1);
        String full = folder.clone();
        full.append(name);
        try_open(full);
    } else if (mod_count() > 1) {
        String mods = folder.clone();
        mods.append("mods");
        ensure_folder(mods.view());
        name = format("mods\\{}.log", mod_name);
        String full = folder.clone();
        full.append(name);
        if (!try_open(full)) {
            // Only the copy at index 0 falls back to quorl.log; the others put their mod name in
            // the file name, so they don't empty its log.
            name = mod_index() == 0 ? String("quorl.log") : format("quorl-{}.log", mod_name);
            full = folder.clone();
            full.append(name);
            try_open(full);
        }
    } else {
        name = String("quorl.log");
        String full = folder.clone();
        full.append(name);
        try_open(full);
    }
    set_log_name(name.view());
    return name;
}

Str log_name() { return g_log_name != nullptr ? g_log_name->view() : Str("quorl.log"); }

bool log_file_open() {
    LockGuard guard(&g_log.lock_word);
    return g_log.open;
}

void log_line(Str text) {
    String line;
    // The stamp takes at most 24 bytes (17 digits of seconds) and the line end 2, so 32 is enough.
    // A failed allocation is fatal, and the fatal path takes this same lock.
    line.reserve(text.size() + 32);  // nothing below allocates while the lock is held
    {
        LockGuard guard(&g_log.lock_word);
        uint64_t now = now_ms();
        uint64_t since_start = elapsed(g_log.start_ms, now);
        char stamp[40];
        size_t n = 0;
        char digits[24];
        int k = 0;
        uint64_t secs = since_start / 1000;
        // Digits come out lowest first and are reversed below; the do-while gives 0 one digit.
        // 12345 ms becomes "[    12.345] ", and seconds beyond six digits widen the field.
        do {
            digits[k++] = static_cast<char>('0' + secs % 10);
            secs /= 10;
        } while (secs != 0);
        stamp[n++] = '[';
        for (int pad = k; pad < 6; ++pad) stamp[n++] = ' ';
        while (k > 0) stamp[n++] = digits[--k];
        uint64_t ms = since_start % 1000;
        stamp[n++] = '.';
        stamp[n++] = static_cast<char>('0' + ms / 100);
        stamp[n++] = static_cast<char>('0' + ms / 10 % 10);
        stamp[n++] = static_cast<char>('0' + ms % 10);
        stamp[n++] = ']';
        stamp[n++] = ' ';
        line.append(stamp, n);
        line.append(text);
        line.append("\r\n");
        if (g_log.open) {
            if (write_all(g_log.file, line.view())) {
                flush_file(g_log.file);
            } else {
                // One failed write ends file logging until the next open_log(); later lines reach
                // only the debugger.
                close_file(g_log.file);
                g_log.open = false;
                g_log.file = nullptr;
            }
        }
    }
    String out;
    out.reserve(line.size() + 8);
    out.append("quorl: ");
    // The debugger gets a NUL-terminated string, so an embedded NUL would cut the line short; the
    // file keeps such bytes.
    for (char c : line.view())
        if (c != '\0') out.push(c);
    debug_output(out.c_str());
}

void log_fatal(const char* file, unsigned line, unsigned column, const char* message) {
    // A fixed buffer: this path may run because allocation failed.
    char buf[512];
    size_t n = 0;
    auto put = [&](const char* s) {
        // Stops at 511 bytes to leave room for the final NUL; a longer message loses its end, line
        // break included.
        for (; *s != '\0' && n < sizeof buf - 1; ++s) buf[n++] = *s;
    };
    auto put_num = [&](unsigned v) {
        char digits[12];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0 && n < sizeof buf - 1) buf[n++] = digits[--k];
    };
    put("quorl: FATAL: panicked at ");
    put(file);
    put(":");
    put_num(line);
    put(":");
    put_num(column);
    put(":\n");
    put(message);
    put("\r\n");
    buf[n] = '\0';
    // Both the debugger output and the lock are host services, so without a valid record the
    // message is dropped.
    if (!link_record_valid()) return;
    // Sent before locking, so the message gets out even if the lock is never obtained.
    debug_output(buf);
    LockGuard guard(&g_log.lock_word);
    if (g_log.open) {
        write_all(g_log.file, Str(buf, n));
        flush_file(g_log.file);
    }
}

// Never returns: it aborts through the host, or spins when there is no valid link to call.
void fatal_at(const char* file, unsigned line, unsigned column, const char* message) {
    log_fatal(file, line, column, message);
    if (link_record_valid()) host_abort();
    for (;;) __builtin_ia32_pause();
}

}  // namespace quorl::rt

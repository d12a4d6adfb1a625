// What the host's file services did to the files, for the fault matrix: every
// time a file's bytes became a complete version (a write handle closed after
// all its writes went through in full, a file moved into place), every
// creation for writing, and the fault that struck. Off unless switched on;
// process-wide like the services themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class JournalKind { Created, Complete, Fault };

struct JournalEntry {
    JournalKind kind;
    std::string path;  // UTF-8 with "/" (the fault's: the file or folder it struck)
    uint64_t hash = 0; // Complete: of the file's bytes
    std::string what;  // Fault: the call, e.g. "write #12"
};

void journal_enable(bool on);
std::vector<JournalEntry> journal_entries();

// The services' side. Paths come as the runtime gives them (UTF-16, "\").
std::string journal_path(const char16_t* path);
void journal_opened(void* handle, const char16_t* path, bool writing);
void journal_written(void* handle, bool complete);
void journal_closed(void* handle);  // call after the handle is really closed
void journal_moved(const char16_t* to);
void journal_fault(const std::string& what, const std::string& path);
// The file a handle was opened on ("" when unknown).
std::string journal_handle_path(void* handle);

// FNV-1a of bytes, and of a file's bytes (0 when it can't be read).
uint64_t bytes_hash(const std::string& bytes);
uint64_t file_hash(const std::string& path);

}  // namespace sim

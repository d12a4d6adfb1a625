// The host's services for the Windows build of quorl-sim: the real Windows
// functions, with the file services wrapped so that tests can inject faults.
#include "host.h"
#include "wincompat.h"

#include <windows.h>

#include <malloc.h>

namespace sim::platform {

void* create_file(const char16_t* path, uint32_t access, uint32_t share, void* sec, uint32_t disposition,
                  uint32_t attributes, void* tmpl) {
    FaultSwitches& f = host_state().faults;
    // Faults apply only to opens that ask for kGenericWrite; other opens go straight through and
    // don't use up the countdown.
    if (access & kGenericWrite) {
        if (f.create_fails) return kInvalidHandle;
        // A countdown of write opens that may still succeed: 2 lets two through, and from the
        // third on each fails, because the value stays at 0. A negative value turns it off.
        int after = f.create_fail_after.load();
        if (after == 0) return kInvalidHandle;
        if (after > 0) f.create_fail_after = after - 1;
    }
    return CreateFileW(reinterpret_cast<const wchar_t*>(path), access, share,
                       static_cast<SECURITY_ATTRIBUTES*>(sec), disposition, attributes, tmpl);
}

int32_t read_file(void* h, void* buf, uint32_t n, uint32_t* done, void* ov) {
    DWORD d = 0;
    BOOL ok = ReadFile(h, buf, n, &d, static_cast<OVERLAPPED*>(ov));
    if (done) *done = d;
    return ok ? 1 : 0;
}

int32_t write_file(void* h, const void* buf, uint32_t n, uint32_t* done, void* ov) {
    FaultSwitches& f = host_state().faults;
    // Cleared before the fault switch is tested, so that a failed write reports 0 bytes rather
    // than the caller's old value.
    if (done) *done = 0;
    if (f.write_fails) return 0;
    DWORD d = 0;
    // A short write succeeds with half the bytes (5 becomes 2, 1 becomes 0), so the caller can
    // notice it only by comparing `done` with `n`.
    BOOL ok = WriteFile(h, buf, f.short_write ? n / 2 : n, &d, static_cast<OVERLAPPED*>(ov));
    if (done) *done = d;
    return ok ? 1 : 0;
}

int32_t flush_file(void* h) { return FlushFileBuffers(h) ? 1 : 0; }
int32_t close_handle(void* h) { return CloseHandle(h) ? 1 : 0; }
uint32_t thread_id() { return GetCurrentThreadId(); }
void sleep_ms(uint32_t ms) { Sleep(ms); }
// An SRW lock is not recursive: a thread that locks the same word twice waits for itself.
void lock_exclusive(void* word) { AcquireSRWLockExclusive(static_cast<SRWLOCK*>(word)); }
void unlock_exclusive(void* word) { ReleaseSRWLockExclusive(static_cast<SRWLOCK*>(word)); }

int64_t real_counter() {
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return v.QuadPart;
}
int64_t real_frequency() {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v.QuadPart;
}

void debug_output(const char* text) { OutputDebugStringA(text); }

void* frame_handler() {
    // The module is loaded only if it isn't in the process yet, and it is not freed here, since
    // the returned address must stay valid.
    HMODULE m = GetModuleHandleA("msvcrt.dll");
    if (!m) m = LoadLibraryA("msvcrt.dll");
    return m ? reinterpret_cast<void*>(GetProcAddress(m, "__CxxFrameHandler3")) : nullptr;
}

// _msize doesn't accept null, so null is answered here as a block of 0 bytes.
size_t block_size(void* p) { return p ? _msize(p) : 0; }

}  // namespace sim::platform

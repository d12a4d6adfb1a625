// The host's services for the Windows build of quorl-sim: the real Windows
// functions, with the file services wrapped so that tests can inject faults.
#include "host.h"
#include "host_services_journal.h"
#include "wincompat.h"

#include <windows.h>

#include <intrin.h>

#include <malloc.h>

namespace sim::platform {

void* create_file(const char16_t* path, uint32_t access, uint32_t share, void* sec, uint32_t disposition,
                  uint32_t attributes, void* tmpl) {
    FaultSwitches& f = host_state().faults;
    // Counted before the switches below are looked at, so a create they refuse still moves the
    // Nth-call count on.
    if (count_call(HostCall::Create, journal_path(path), (access & kGenericWrite) ? "" : " (for reading)") !=
        FaultHit::None) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kInvalidHandle;
    }
    if (access & kGenericWrite) {
        if (f.create_fails) return kInvalidHandle;
        // With create_fail_after at 2, two creates for writing pass and lower it to 1 and then 0;
        // from the third on they fail. The default of -1 passes both tests and limits nothing. A
        // create that Windows itself refuses below uses up one pass too.
        int after = f.create_fail_after.load();
        if (after == 0) return kInvalidHandle;
        if (after > 0) f.create_fail_after = after - 1;
    }
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), access, share,
                           static_cast<SECURITY_ATTRIBUTES*>(sec), disposition, attributes, tmpl);
    if (h != INVALID_HANDLE_VALUE) journal_opened(h, path, (access & kGenericWrite) != 0);
    return h;
}

int32_t read_file(void* h, void* buf, uint32_t n, uint32_t* done, void* ov) {
    if (count_call(HostCall::Read, journal_handle_path(h)) != FaultHit::None) {
        if (done) *done = 0;
        SetLastError(ERROR_READ_FAULT);
        return 0;
    }
    // Starts at zero so that the count handed back is defined even when ReadFile fails.
    DWORD d = 0;
    BOOL ok = ReadFile(h, buf, n, &d, static_cast<OVERLAPPED*>(ov));
    if (done) *done = d;
    return ok ? 1 : 0;
}

int32_t write_file(void* h, const void* buf, uint32_t n, uint32_t* done, void* ov) {
    FaultSwitches& f = host_state().faults;
    if (done) *done = 0;
    FaultHit hit = count_call(HostCall::Write, journal_handle_path(h));
    if (f.write_fails || hit == FaultHit::Fail) {
        journal_written(h, false);
        SetLastError(ERROR_WRITE_FAULT);
        return 0;
    }
    bool half = f.short_write || hit == FaultHit::Short;
    // A write of zero bytes has nothing to cut, so halving it does not mark the file damaged.
    journal_written(h, !half || n == 0);
    DWORD d = 0;
    // A halved write still returns success, and only the count in done shows the shortfall: 101
    // bytes asked for gives 50, and 1 gives 0.
    BOOL ok = WriteFile(h, buf, half ? n / 2 : n, &d, static_cast<OVERLAPPED*>(ov));
    if (done) *done = d;
    return ok ? 1 : 0;
}

int32_t flush_file(void* h) {
    if (count_call(HostCall::Flush, journal_handle_path(h)) != FaultHit::None) return 0;
    return FlushFileBuffers(h) ? 1 : 0;
}
// A failing close still lets the handle go, as the handle is gone either way.
int32_t close_handle(void* h) {
    // The path has to be fetched here, since journal_closed drops the handle from the journal.
    bool fails = count_call(HostCall::Close, journal_handle_path(h)) != FaultHit::None;
    bool closed = CloseHandle(h) != 0;
    // Comes after CloseHandle because the journal reopens the file by path to hash it, which a
    // handle opened without read sharing would block.
    journal_closed(h);
    return closed && !fails ? 1 : 0;
}
uint32_t thread_id() { return GetCurrentThreadId(); }
// The thread's cycles (QueryThreadCycleTime) in ns at the processor's time
// stamp rate, measured once against the performance counter over 20 ms; where
// the system counts no cycles, kernel plus user time from GetThreadTimes (in
// the system's clock ticks, too coarse for one call).
uint64_t thread_cpu_ns() {
    // The first caller pays for the measurement, and threads arriving meanwhile wait for the
    // static to be set.
    static const double ns_per_cycle = [] {
        LARGE_INTEGER f, a, b;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&a);
        const uint64_t start = __rdtsc();
        // A fiftieth of the frequency is 20 ms: 200,000 ticks at 10 MHz.
        do QueryPerformanceCounter(&b);
        while (b.QuadPart - a.QuadPart < f.QuadPart / 50);
        const double cycles = static_cast<double>(__rdtsc() - start);
        // For example, 60,000,000 cycles over 20,000,000 ns give a third of a nanosecond per
        // cycle.
        const double ns = static_cast<double>(b.QuadPart - a.QuadPart) * 1e9 / static_cast<double>(f.QuadPart);
        // Zero avoids dividing by no cycles and sends every later call to GetThreadTimes.
        return cycles > 0 ? ns / cycles : 0.0;
    }();
    ULONG64 cycles = 0;
    if (ns_per_cycle > 0 && QueryThreadCycleTime(GetCurrentThread(), &cycles) && cycles != 0)
        return static_cast<uint64_t>(static_cast<double>(cycles) * ns_per_cycle);
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    // FILETIME counts units of 100 ns, hence the factor.
    return (ticks(kernel) + ticks(user)) * 100;
}
uint32_t process_id() { return GetCurrentProcessId(); }
void sleep_ms(uint32_t ms) { Sleep(ms); }
// An SRWLOCK is one pointer-sized word whose zero value means unlocked, so a zeroed word needs no
// setup. It is not recursive: a thread that takes it twice deadlocks.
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
    HMODULE m = GetModuleHandleA("msvcrt.dll");
    // The module is not freed again, so the address returned stays valid. A missing library or
    // export gives null.
    if (!m) m = LoadLibraryA("msvcrt.dll");
    return m ? reinterpret_cast<void*>(GetProcAddress(m, "__CxxFrameHandler3")) : nullptr;
}

// _msize treats null as an invalid parameter, so null is answered here.
size_t block_size(void* p) { return p ? _msize(p) : 0; }

}  // namespace sim::platform

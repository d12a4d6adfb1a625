// Windows functions found at run time, without an import table: the loader's
// list of loaded modules, their export tables (with forwarders), the table of
// kernel and user functions the runtime calls, and XInput. Windows build only.
//
// Nothing here loads a module except the XInput lookup, which falls back to
// LoadLibraryW when no XInput module is loaded yet.
#pragma once

#include "sys.h"
#include "text.h"

#include <stdint.h>

namespace quorl::rt::win32 {

// Base address of the loaded module whose base name matches (ASCII letters
// compared without regard to case, any other character above 127 never
// matches); 0 when none is loaded or the link is not ready.
uintptr_t find_module(Str name);

// Address of the named export of the module at `module` (an exact,
// case-sensitive name), following forwarders up to 5 deep through modules that
// are already loaded; 0 when there is none.
uintptr_t find_export(uintptr_t module, Str name);

// The same lookups over a module list given by its head, laid out like the
// loader's in-memory-order list; the functions above use the process's own.
// Forwarders found by find_export_in are followed within that list.
uintptr_t find_module_in(const void* list_head, Str name);
uintptr_t find_export_in(const void* list_head, uintptr_t module, Str name);
// The head of the loader's in-memory-order module list, or null.
const void* loader_module_list();

// Forwarder chains longer than this are not followed.
inline constexpr int kMaxForwarderDepth = 5;

// The kernel and user functions taken from loaded modules: kernelbase.dll,
// else kernel32.dll, for the first seven, user32.dll for the rest.
struct SystemFunctions {
    void* (*VirtualAlloc)(void* address, size_t size, uint32_t type, uint32_t protect);
    int32_t (*VirtualFree)(void* address, size_t size, uint32_t type);
    int32_t (*VirtualProtect)(void* address, size_t size, uint32_t protect, uint32_t* old_protect);
    int32_t (*FlushInstructionCache)(void* process, const void* address, size_t size);
    void* (*GetCurrentProcess)();
    uint32_t (*GetCurrentProcessId)();
    uint32_t (*GetEnvironmentVariableW)(const char16_t* name, char16_t* buffer, uint32_t capacity);
    int16_t (*GetAsyncKeyState)(int32_t key);
    void* (*GetForegroundWindow)();
    uint32_t (*GetWindowThreadProcessId)(void* window, uint32_t* process_id);
    intptr_t (*GetWindowLongPtrW)(void* window, int32_t index);
    intptr_t (*SetWindowLongPtrW)(void* window, int32_t index, intptr_t value);
    intptr_t (*CallWindowProcW)(void* previous, void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
};
inline constexpr int kSystemFunctionCount = 13;
static_assert(sizeof(SystemFunctions) == kSystemFunctionCount * sizeof(void*));

// The table, built by the first caller (others wait for it); null when the
// link is not ready, or for the rest of the run when any function was missing.
const SystemFunctions* system_functions();

// BY_HANDLE_FILE_INFORMATION.
struct FileInformation {
    uint32_t attributes;
    uint32_t times[6];
    uint32_t volume_serial;
    uint32_t size_high, size_low;
    uint32_t names;  // nNumberOfLinks
    uint32_t index_high, index_low;
};
static_assert(sizeof(FileInformation) == 52);

// The kernel functions that tell what an open file is and empty it,
// kernelbase.dll else kernel32.dll.
struct FileFunctions {
    int32_t (*GetFileInformationByHandle)(void* file, FileInformation* out);
    uint32_t (*GetFinalPathNameByHandleW)(void* file, char16_t* buffer, uint32_t capacity, uint32_t flags);
    int32_t (*SetEndOfFile)(void* file);
};
inline constexpr int kFileFunctionCount = 3;
static_assert(sizeof(FileFunctions) == kFileFunctionCount * sizeof(void*));

// Built once like the table above; null when the link is not ready, or for
// the rest of the run when any of them was missing.
const FileFunctions* file_functions();

struct XInputGamepad {
    uint16_t buttons;
    uint8_t left_trigger;
    uint8_t right_trigger;
    int16_t thumb_lx;
    int16_t thumb_ly;
    int16_t thumb_rx;
    int16_t thumb_ry;
};
struct XInputState {
    uint32_t packet;
    XInputGamepad gamepad;
};
static_assert(sizeof(XInputState) == 16);

// Returns 0 when the controller is connected and `state` was filled.
using XInputGetStateFn = uint32_t(uint32_t user_index, XInputState* state);

// Adds one connected controller's state to the merged pad: buttons are or-ed,
// and for the left stick's axes and each trigger the value of the largest
// magnitude so far stays (the earlier one on a tie).
void merge_gamepad(PadState* pad, const XInputGamepad& gamepad);

// XInputGetState from xinput1_4.dll, xinput9_1_0.dll or xinput1_3.dll (loaded
// ones first, then loading them in that order); found once, null when the link
// is not ready or for the rest of the run when none has it.
XInputGetStateFn* xinput_get_state();

}  // namespace quorl::rt::win32

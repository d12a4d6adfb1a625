# The SDK's build side: quorl_add_mod(<name> <mod sources>...) makes <name>.so
# (Linux) or <name>.dll (Windows, with MinGW): the Quorl runtime and the SDK
# plus the mod, freestanding (no C runtime, no import table, only the host
# interface's exports), checked after the link (tests/check_symbols.sh) and,
# in Release and RelWithDebInfo builds, stripped with the debug information
# kept in <name>.so.debug / <name>.dll.debug beside it.
#
# Included by this repository's CMakeLists.txt (so `add_subdirectory` of the
# repository gives it to another project too) and by the installed package's
# quorlConfig.cmake (`find_package(quorl)`). Every path is taken relative to
# this file, which lies in <sdk>/cmake/ in both.
include_guard(GLOBAL)
enable_language(ASM)

set(QUORL_SDK_VERSION 0.2.21)

# The SDK's folder, from inside a function defined in this file.
macro(_quorl_sdk_dir out)
  get_filename_component(${out} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
endmacro()

# The runtime's and the SDK's sources for this platform, the link record's
# file first (it must open the library's writable data), without the C++
# support functions and the entry assembly (which only the shared library
# takes) and without the movie.
function(quorl_runtime_sources out)
  _quorl_sdk_dir(sdk)
  file(GLOB sources CONFIGURE_DEPENDS ${sdk}/quorl-rt/src/*.cpp ${sdk}/quorl/src/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "(/|_)linux\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "(/|_)win32\\.cpp$")
  endif()
  list(FILTER sources EXCLUDE REGEX "freestanding\\.cpp$")
  list(SORT sources)
  list(REMOVE_ITEM sources ${sdk}/quorl-rt/src/link.cpp)
  list(PREPEND sources ${sdk}/quorl-rt/src/link.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(quorl_entry_asm out)
  _quorl_sdk_dir(sdk)
  if(WIN32)
    set(${out} ${sdk}/quorl-rt/src/entry_win64.S PARENT_SCOPE)
  else()
    set(${out} ${sdk}/quorl-rt/src/entry_sysv.S PARENT_SCOPE)
  endif()
endfunction()

function(quorl_includes out)
  _quorl_sdk_dir(sdk)
  set(${out} ${sdk}/quorl-rt/src ${sdk}/quorl/src PARENT_SCOPE)
endfunction()

function(quorl_common_flags out)
  _quorl_sdk_dir(sdk)
  set(${out} -fno-exceptions -fno-rtti -fno-threadsafe-statics -Wall -Wextra -Wno-missing-field-initializers
      -ffile-prefix-map=${sdk}/= PARENT_SCOPE)
endfunction()

# The flags of everything that goes into a mod library.
function(quorl_freestanding_flags out)
  quorl_common_flags(common)
  set(${out} ${common} $<$<COMPILE_LANGUAGE:CXX>:
      -ffreestanding -fno-stack-protector -fno-plt -fvisibility=hidden -fvisibility-inlines-hidden
      -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables> PARENT_SCOPE)
endfunction()

# Marks a target as freestanding: the sanitizer builds leave such targets alone
# (they have no C runtime for a sanitizer to build on).
function(_quorl_freestanding target)
  quorl_includes(includes)
  quorl_freestanding_flags(flags)
  target_include_directories(${target} PRIVATE ${includes})
  target_compile_options(${target} PRIVATE ${flags})
  target_compile_definitions(${target} PRIVATE QUORL_FREESTANDING=1)
  set_target_properties(${target} PROPERTIES QUORL_FREESTANDING ON POSITION_INDEPENDENT_CODE ON
      CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
endfunction()

# GNU ld's default PE script ends the import list with a zero descriptor of
# its own, so every DLL gets an .idata section, and ld points the import
# directory at any .idata section. The mod DLL imports nothing: its link uses
# the toolchain's default script with that terminator replaced by a check that
# nothing is imported, which leaves no .idata and an import directory of 0.
function(_quorl_dll_script out)
  get_property(script GLOBAL PROPERTY QUORL_DLL_SCRIPT)
  if(NOT script)
    execute_process(COMMAND ${CMAKE_LINKER} --verbose --shared OUTPUT_VARIABLE ld_verbose RESULT_VARIABLE ld_result)
    string(FIND "${ld_verbose}" "==================================================" script_start)
    string(FIND "${ld_verbose}" "==================================================" script_end REVERSE)
    set(ld_terminator "LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);")
    if(ld_result EQUAL 0 AND script_start LESS script_end)
      math(EXPR script_start "${script_start} + 50")
      math(EXPR script_length "${script_end} - ${script_start}")
      string(SUBSTRING "${ld_verbose}" ${script_start} ${script_length} ld_script)
      string(FIND "${ld_script}" "${ld_terminator}" terminator_at)
    endif()
    if(NOT DEFINED terminator_at OR terminator_at EQUAL -1)
      message(FATAL_ERROR "${CMAKE_LINKER}'s default script has no import-list terminator to take out")
    endif()
    string(REPLACE "These zeroes mark the end of the import list." "Nothing is imported." ld_script "${ld_script}")
    string(REPLACE "${ld_terminator}" "ASSERT (. == 0, \"the mod library must import nothing\");"
           ld_script "${ld_script}")
    set(script ${CMAKE_BINARY_DIR}/quorl_dll.x)
    file(WRITE ${script} "${ld_script}")
    set_property(GLOBAL PROPERTY QUORL_DLL_SCRIPT ${script})
  endif()
  set(${out} ${script} PARENT_SCOPE)
endfunction()

# The runtime compiled once, as an object library, for every mod library of
# the build; in every link its objects follow the link record. The movie (the global
# property QUORL_UI_MOVIE, and the target quorl_ui_movie when the build makes
# it) is embedded by ui_movie_data.S.
function(_quorl_runtime_objects)
  if(TARGET quorl_runtime_objects)
    return()
  endif()
  _quorl_sdk_dir(sdk)
  get_property(movie GLOBAL PROPERTY QUORL_UI_MOVIE)
  if(NOT movie)
    message(FATAL_ERROR "quorl_add_mod: the user-interface movie is not known (the global property QUORL_UI_MOVIE)")
  endif()
  quorl_runtime_sources(sources)
  # The link record on its own: it must open every mod library's writable
  # data, so quorl_add_mod puts it on the link line ahead of all objects.
  list(REMOVE_ITEM sources ${sdk}/quorl-rt/src/link.cpp)
  add_library(quorl_link_record OBJECT ${sdk}/quorl-rt/src/link.cpp)
  _quorl_freestanding(quorl_link_record)
  set(movie_asm ${sdk}/quorl-rt/src/ui_movie_data.S)
  add_library(quorl_runtime_objects OBJECT ${sources} ${movie_asm})
  _quorl_freestanding(quorl_runtime_objects)
  target_compile_definitions(quorl_runtime_objects PRIVATE "QUORL_UI_MOVIE_FILE=\"${movie}\"")
  set_source_files_properties(${movie_asm} TARGET_DIRECTORY quorl_runtime_objects PROPERTIES OBJECT_DEPENDS ${movie})
  if(TARGET quorl_ui_movie)
    add_dependencies(quorl_runtime_objects quorl_ui_movie)
  endif()
endfunction()

function(quorl_add_mod target)
  if(NOT ARGN)
    message(FATAL_ERROR "quorl_add_mod(${target}): no sources given")
  endif()
  _quorl_sdk_dir(sdk)
  _quorl_runtime_objects()
  quorl_entry_asm(entry_asm)
  add_library(${target} SHARED $<TARGET_OBJECTS:quorl_runtime_objects> ${ARGN}
      ${sdk}/quorl-rt/src/freestanding.cpp ${entry_asm})
  _quorl_freestanding(${target})
  # Link options stand ahead of the objects in every generator's link rule
  # (the generators order a target's own and its object libraries' objects
  # differently): the link record's object comes first.
  target_link_options(${target} PRIVATE $<TARGET_OBJECTS:quorl_link_record>)
  add_dependencies(${target} quorl_link_record)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_OBJECTS:quorl_link_record>)
  # Beside each other at the top of the build tree, where quorl-sim's tests
  # of this repository look for them.
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(WIN32)
    _quorl_dll_script(dll_script)
    target_link_options(${target} PRIVATE -nostdlib -Wl,-e,0 -Wl,--gc-sections -Wl,-T,${dll_script}
        ${sdk}/quorl-rt/src/exports.def)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${sdk}/quorl-rt/src/exports.def ${dll_script})
  else()
    target_link_options(${target} PRIVATE -nostdlib -Wl,--version-script=${sdk}/quorl-rt/src/exports.map
        -Wl,-Bsymbolic -Wl,--no-undefined -Wl,--gc-sections -Wl,-z,noexecstack -Wl,-z,now -Wl,--hash-style=both)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${sdk}/quorl-rt/src/exports.map)
  endif()
  target_link_libraries(${target} PRIVATE gcc)

  # Before the link: no object may need code at load time (a global with a
  # constructor or destructor), named in the error. After it: the binary
  # interface, then the strip.
  find_program(QUORL_CXXFILT NAMES c++filt)
  set(cxxfilt -)
  if(QUORL_CXXFILT)
    set(cxxfilt ${QUORL_CXXFILT})
  endif()
  set_target_properties(${target} PROPERTIES
      CXX_LINKER_LAUNCHER "sh;${sdk}/cmake/quorl_link_check.sh;${CMAKE_OBJDUMP};${cxxfilt};--")
  add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${sdk}/tests/check_symbols.sh $<TARGET_FILE:${target}>
      COMMENT "Checking ${target}'s exports and imports" VERBATIM)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded
                --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
        WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
        COMMENT "Stripping ${target}, its debug information into ${target}${CMAKE_SHARED_LIBRARY_SUFFIX}.debug"
        VERBATIM)
  endif()
endfunction()

# quorl_add_sim_test(<test> MOD <mod target> [SECONDS <s>] [ARGS <quorl-sim run options>...]
#                    EXPECT <file> <text> [EXPECT <file> <text>]...)
# A test that runs quorl-sim with the mod alone in a fresh game folder (10 ms
# frames) and wants each <text> in <file>, a path in the game folder
# ("quorl.log" is the mod's log). quorl-sim is this build's, or the one the
# installed package brings (QUORL_SIM).
function(quorl_add_sim_test test)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MOD;SECONDS" "ARGS;EXPECT")
  _quorl_sdk_dir(sdk)
  if(TARGET quorl-sim)
    set(sim $<TARGET_FILE:quorl-sim>)
  elseif(QUORL_SIM)
    set(sim ${QUORL_SIM})
  else()
    message(FATAL_ERROR "quorl_add_sim_test(${test}): no quorl-sim in this build or the SDK")
  endif()
  if(NOT arg_SECONDS)
    set(arg_SECONDS 5)
  endif()
  # Lists travel to the script joined by "|".
  list(JOIN arg_ARGS "|" args)
  list(JOIN arg_EXPECT "|" expect)
  # A cross build's quorl-sim runs through its emulator (Wine, for Windows).
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" emulator)
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -DSIM=${sim} "-DEMULATOR=${emulator}" -DMOD=$<TARGET_FILE:${arg_MOD}>
      -DDIR=${CMAKE_CURRENT_BINARY_DIR}/${test}-game -DSECONDS=${arg_SECONDS} "-DARGS=${args}" "-DEXPECT=${expect}"
      -P ${sdk}/cmake/quorl_sim_test.cmake)
endfunction()

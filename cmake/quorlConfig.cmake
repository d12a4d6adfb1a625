# find_package(quorl): the installed SDK. Gives quorl_add_mod(<name> <sources>...)
# and quorl_add_sim_test(...) (cmake/QuorlMod.cmake), the movie the runtime
# embeds, and QUORL_SIM, the installed quorl-sim.
get_filename_component(_quorl_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
include(${_quorl_prefix}/share/quorl/cmake/QuorlMod.cmake)
set_property(GLOBAL PROPERTY QUORL_UI_MOVIE ${_quorl_prefix}/share/quorl/quorl-rt/movie/quorl_ui.gfx)
if(WIN32)
  set(QUORL_SIM ${_quorl_prefix}/bin/quorl-sim.exe)
else()
  set(QUORL_SIM ${_quorl_prefix}/bin/quorl-sim)
endif()
set(quorl_VERSION ${QUORL_SDK_VERSION})

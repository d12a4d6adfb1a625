# The body of a quorl_add_sim_test test (cmake -P): quorl-sim runs the mod in a
# fresh game folder, then every expected text must be in its file.
string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "|" ";" EXPECT "${EXPECT}")
file(REMOVE_RECURSE ${DIR})
# The mods folder is there, as in a game with mods installed (a mod creates
# only its own folder in it).
file(MAKE_DIRECTORY ${DIR}/mods)
execute_process(COMMAND ${SIM} run --no-progress --game-dir ${DIR} --seconds ${SECONDS} --frame-ms 10 --mod ${MOD} ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "quorl-sim ended with ${status}:\n${out}")
endif()
list(LENGTH EXPECT n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET EXPECT ${i} file)
  list(GET EXPECT ${j} want)
  if(NOT EXISTS ${DIR}/${file})
    message(FATAL_ERROR "${file} was not written:\n${out}")
  endif()
  file(READ ${DIR}/${file} text)
  string(FIND "${text}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} does not say \"${want}\":\n${text}")
  endif()
endforeach()
message(STATUS "quorl-sim: every expected text was there")

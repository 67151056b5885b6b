# Compiles one-line probes with a target's include directories. For the
# engine (SIDE=engine): an engine header must be found, host/ and cli/ headers
# must not. For a front-end (SIDE=front-end): the engine's public headers must
# be found, its private ones must not.
# Run as: cmake -DCXX=... -DWORK=DIR -DSIDE=engine|front-end -DINCLUDES=dir|dir... -P layering_probe.cmake
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags)
foreach(dir IN LISTS dirs)
  list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})

function(probe header want_found)
  string(MAKE_C_IDENTIFIER "${header}" name)
  file(WRITE ${WORK}/${name}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${flags} ${WORK}/${name}.cpp
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(want_found AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${header} should compile with these include directories:\n${err}")
  endif()
  if(NOT want_found AND (rc EQUAL 0 OR NOT err MATCHES "No such file"))
    message(FATAL_ERROR "${header} is reachable from this side (${SIDE}), or failed for another reason:\n${err}")
  endif()
  message(STATUS "${header}: ${rc}")
endfunction()

if(SIDE STREQUAL "front-end")
  foreach(header engine/settings.h engine/filter.h engine/frame_format.h engine/cpu_level.h engine/workers.h
                 engine/sync.h engine/filter_slots.h sorv_version.h)
    probe(${header} TRUE)
  endforeach()
  foreach(header engine/kernel.h engine/cpu.h engine/memory.h engine/worker_pool.h engine/processors.h
                 engine/driver_api.h engine/threads.h)
    probe(${header} FALSE)
  endforeach()
else()
  probe(engine/filter.h TRUE)
  probe(engine/kernel.h TRUE)
  probe(sorv_version.h TRUE)
  probe(host/instance_record.h FALSE)
  probe(host/host_abi.h FALSE)
  probe(cli/options.h FALSE)
endif()

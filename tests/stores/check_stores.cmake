# The numerical libraries reach no global store: no source file under
# keldana/density, keldana/topology or keldana/properties names a store
# accessor (store_accessors.txt), and no object file of their static
# libraries defines or references one.  The reaches not yet moved into a
# job's input are listed in reaches_left.txt; any other reach fails, and so
# does a listed one that has gone (the list only shrinks).
#
# cmake -DSOURCE_DIR=... -DNM=... -DLIBRARIES="name=path|..." -P check_stores.cmake

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/store_accessors.txt lines REGEX "^[a-z_]+$")
string(REPLACE ";" "|" names "${lines}")

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/reaches_left.txt allowed REGEX "^[^#]")
set(found "")

# Sources: a name followed by its empty argument list, called or defined.
foreach(folder density topology properties)
  file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/keldana/${folder}/*.cpp ${SOURCE_DIR}/keldana/${folder}/*.h)
  foreach(source ${sources})
    file(READ ${SOURCE_DIR}/${source} text)
    # Comments name stores freely.
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_.>])(${names})[ ]*\\([ ]*\\)" hits "${text}")
    foreach(hit ${hits})
      string(REGEX MATCH "(${names})[ ]*\\(" name "${hit}")
      string(REGEX REPLACE "[ ]*\\($" "" name "${name}")
      list(APPEND found "${source} ${name}")
    endforeach()
  endforeach()
endforeach()

# Objects: a symbol of an accessor, defined or undefined.
string(REPLACE "|" ";" libraries "${LIBRARIES}")
foreach(entry ${libraries})
  string(REGEX REPLACE "=.*$" "" library "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
  execute_process(COMMAND ${NM} -C ${path} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "nm could not read ${path}")
  endif()
  string(REGEX MATCHALL " [A-Za-z] (${names})\\(\\)\n" hits "${symbols}")
  foreach(hit ${hits})
    string(REGEX REPLACE "^ [A-Za-z] ([a-z_]+)\\(\\)\n$" "\\1" name "${hit}")
    list(APPEND found "${library} ${name}")
  endforeach()
endforeach()

list(REMOVE_DUPLICATES found)
set(new_reaches ${found})
list(REMOVE_ITEM new_reaches ${allowed})
set(gone ${allowed})
list(REMOVE_ITEM gone ${found})
if(new_reaches OR gone)
  set(text "")
  foreach(reach ${new_reaches})
    string(APPEND text "\n  reaches a store: ${reach}")
  endforeach()
  foreach(reach ${gone})
    string(APPEND text "\n  listed in reaches_left.txt but gone (remove the line): ${reach}")
  endforeach()
  message(FATAL_ERROR "The numerical libraries and the global stores:${text}")
endif()
list(LENGTH found count)
message(STATUS "${count} reaches of a store left, each listed")

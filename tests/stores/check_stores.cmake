# The numerical libraries reach no global store: no source file under
# keldana/density, keldana/topology or keldana/properties names a store
# accessor (store_accessors.txt), and no object file of their static
# libraries defines or references one.  The reaches not yet moved into a
# job's input are listed in reaches_left.txt; any other reach fails, and so
# does a listed one that has gone (the list only shrinks).
#
# Nor do they speak to the user: the same holds for the services of
# report_services.txt (the windows, the listing and pane writers, the pumps,
# the job-control flags), called with any arguments, against the reaches
# listed in services_left.txt.
#
# cmake -DSOURCE_DIR=... -DNM=... -DLIBRARIES="name=path|..." -P check_stores.cmake

# The reaches of the names in `list_file` ("file name" for a source,
# "library name" for an object file) into `out`.  `call` is the pattern of
# what follows a name and its opening parenthesis in a source, `signature`
# in a demangled symbol.
function(find_reaches list_file call signature out)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/${list_file} lines REGEX "^[a-z_]+$")
  string(REPLACE ";" "|" names "${lines}")
  set(found "")

  # Sources: a name followed by its argument list, called or defined.
  foreach(folder density topology properties)
    file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/keldana/${folder}/*.cpp ${SOURCE_DIR}/keldana/${folder}/*.h)
    foreach(source ${sources})
      file(READ ${SOURCE_DIR}/${source} text)
      # Comments name them freely.
      string(REGEX REPLACE "//[^\n]*" "" text "${text}")
      string(REGEX MATCHALL "(^|[^A-Za-z0-9_.>])(${names})[ ]*\\(${call}" hits "${text}")
      foreach(hit ${hits})
        string(REGEX MATCH "(${names})[ ]*\\(" name "${hit}")
        string(REGEX REPLACE "[ ]*\\($" "" name "${name}")
        list(APPEND found "${source} ${name}")
      endforeach()
    endforeach()
  endforeach()

  # Objects: a symbol of one, defined or undefined.
  string(REPLACE "|" ";" libraries "${LIBRARIES}")
  foreach(entry ${libraries})
    string(REGEX REPLACE "=.*$" "" library "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    execute_process(COMMAND ${NM} -C ${path} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "nm could not read ${path}")
    endif()
    string(REGEX MATCHALL " [A-Za-z] (${names})\\(${signature}\n" hits "${symbols}")
    foreach(hit ${hits})
      string(REGEX REPLACE "^ [A-Za-z] ([a-z_]+)\\(.*$" "\\1" name "${hit}")
      list(APPEND found "${library} ${name}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The reaches of `found` not allowed by `allowed_file`, and the allowed ones
# that have gone, appended to the message in the variable named `message_var`.
function(compare_reaches found allowed_file what message_var)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/${allowed_file} allowed REGEX "^[^#]")
  set(new_reaches ${found})
  if(allowed)
    list(REMOVE_ITEM new_reaches ${allowed})
  endif()
  set(gone ${allowed})
  if(found)
    list(REMOVE_ITEM gone ${found})
  endif()
  set(message "${${message_var}}")
  foreach(reach ${new_reaches})
    string(APPEND message "\n  reaches ${what}: ${reach}")
  endforeach()
  foreach(reach ${gone})
    string(APPEND message "\n  listed in ${allowed_file} but gone (remove the line): ${reach}")
  endforeach()
  set(${message_var} "${message}" PARENT_SCOPE)
endfunction()

# A store accessor takes no arguments; a service is named with any.
find_reaches(store_accessors.txt "[ ]*\\)" "\\)" stores)
find_reaches(report_services.txt "" "[^\n]*" services)
set(text "")
compare_reaches("${stores}" reaches_left.txt "a store" text)
compare_reaches("${services}" services_left.txt "a user-facing service" text)
if(text)
  message(FATAL_ERROR "The numerical libraries, the global stores and the user's services:${text}")
endif()
list(LENGTH stores store_count)
list(LENGTH services service_count)
message(STATUS "${store_count} reaches of a store and ${service_count} of a user-facing service left, each listed")

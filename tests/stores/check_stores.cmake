# The model library and the numerical libraries built on it reach no global
# store and do not speak to the user.  No source file under the checked
# folders names a store accessor (store_accessors.txt) or a service
# (report_services.txt: the windows, the listing and pane writers, the pumps,
# the job-control flags); and no object file of their static libraries
# reaches one, directly or through any other object of the project's
# libraries: an object reaches a name when it defines or references it, or
# when one of its undefined symbols is defined by an object that reaches it
# (so a store read through a helper in another library, or through a model
# function, is found however many calls deep it lies).  The reaches not yet
# moved out are listed in reaches_left.txt (stores) and services_left.txt
# (services); any other reach fails, and so does a listed one that has gone
# (the lists only shrink).
#
# cmake -DSOURCE_DIR=... -DNM=...
#       -DCHECKED="name=path|..."      the libraries held to this
#       -DLIBRARIES="name=path|..."    every library of the project, through
#                                       which a reach may run
#       [-DFOLDERS="keldana/model|..."] the source folders held to this
#       [-DCXXFILT=...]                 demangles the chains in the message
#       -P check_stores.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED FOLDERS)
  set(FOLDERS "keldana/model|keldana/density|keldana/topology|keldana/properties")
endif()
string(REPLACE "|" ";" FOLDERS "${FOLDERS}")
string(REPLACE "|" ";" CHECKED "${CHECKED}")
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")

# The names of `list_file`, one a line.
function(read_names list_file out)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/${list_file} lines REGEX "^[a-z_]+$")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Sources: a name followed by its argument list (`call`: the pattern of what
# follows the opening parenthesis), called, declared or defined.  Comments
# name them freely.
function(find_source_reaches names call out)
  string(REPLACE ";" "|" alternatives "${names}")
  set(found "")
  foreach(folder ${FOLDERS})
    file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
    foreach(source ${sources})
      file(READ ${SOURCE_DIR}/${source} text)
      string(REGEX REPLACE "//[^\n]*" "" text "${text}")
      string(REGEX MATCHALL "(^|[^A-Za-z0-9_.>])(${alternatives})[ ]*\\(${call}" hits "${text}")
      foreach(hit ${hits})
        string(REGEX MATCH "(${alternatives})[ ]*\\(" name "${hit}")
        string(REGEX REPLACE "[ ]*\\($" "" name "${name}")
        list(APPEND found "${source} ${name}")
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The symbol graph of the project's objects, in variables of this scope:
# objects (every "library/member"), defines_<object> (its defined external
# symbols), users_<symbol> (the objects that leave it undefined) and
# symbols_<object> (all its external symbols).
set(objects "")
set(checked_objects "")
foreach(entry ${LIBRARIES} ${CHECKED})
  string(REGEX REPLACE "=.*$" "" library "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
  if(DEFINED read_${library})
    continue()
  endif()
  set(read_${library} TRUE)
  execute_process(COMMAND ${NM} -A -g -P ${path} OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "nm could not read ${path}")
  endif()
  # "archive[member.o]: symbol T value size" -> "member.o symbol T"
  string(REGEX REPLACE "[^\n]*\\[([^]\n]*)\\]: ([^ \n]+) ([A-Za-z])[^\n]*" "\\1 \\2 \\3" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line ${lines})
    if(NOT line MATCHES "^([^ ]+) ([^ ]+) (.)$")
      continue()
    endif()
    set(object "${library}/${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    if(NOT DEFINED symbols_${object})
      set(symbols_${object} "")
      list(APPEND objects "${object}")
    endif()
    list(APPEND symbols_${object} "${symbol}")
    if(CMAKE_MATCH_3 STREQUAL "U")
      list(APPEND users_${symbol} "${object}")
    else()
      list(APPEND defines_${object} "${symbol}")
    endif()
  endforeach()
endforeach()
foreach(entry ${CHECKED})
  string(REGEX REPLACE "=.*$" "" library "${entry}")
  foreach(object ${objects})
    if(object MATCHES "^${library}/")
      list(APPEND checked_objects "${object}")
    endif()
  endforeach()
endforeach()

# Objects: every object that reaches one of `names` (mangled as free
# functions: `suffix` the pattern of their parameters), with the chain by
# which it does; the reaches of the checked ones into `out` as
# "library object name", their chains into `chains_out`.
function(find_object_reaches names suffix out chains_out)
  set(alternatives "")
  foreach(name ${names})
    string(LENGTH "${name}" length)
    list(APPEND alternatives "_Z${length}${name}")
  endforeach()
  string(REPLACE ";" "|" alternatives "${alternatives}")
  # The objects that name one themselves.
  set(queue "")
  foreach(object ${objects})
    foreach(symbol ${symbols_${object}})
      if(symbol MATCHES "^(${alternatives})${suffix}$")
        string(REGEX REPLACE "^_Z[0-9]+" "" name "${CMAKE_MATCH_1}")
        set(reached_${object} "${name}")
        set(chain_${object} "${object} names ${symbol}")
        list(APPEND queue "${object}")
        break()
      endif()
    endforeach()
  endforeach()
  # Then those that call into a reaching object, breadth first, so each
  # chain is a shortest one.
  while(queue)
    list(POP_FRONT queue object)
    foreach(symbol ${defines_${object}})
      foreach(user ${users_${symbol}})
        if(NOT DEFINED reached_${user})
          set(reached_${user} "${reached_${object}}")
          set(chain_${user} "${user} calls ${symbol}, defined by ${chain_${object}}")
          list(APPEND queue "${user}")
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(found "")
  set(chains "")
  foreach(object ${checked_objects})
    if(DEFINED reached_${object})
      string(REPLACE "/" " " where "${object}")
      list(APPEND found "${where} ${reached_${object}}")
      list(APPEND chains "${chain_${object}}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
  set(${chains_out} "${chains}" PARENT_SCOPE)
endfunction()

# The reaches of `found` not allowed by `allowed_file`, and the allowed ones
# that have gone, appended to the message in the variable named `message_var`.
function(compare_reaches found chains allowed_file what message_var)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/${allowed_file} allowed REGEX "^[^#]")
  set(message "${${message_var}}")
  foreach(reach ${found})
    if(NOT reach IN_LIST allowed)
      list(FIND found "${reach}" index)
      set(chain "")
      if(index LESS chains_length)
        list(GET chains ${index} chain)
        set(chain "\n      (${chain})")
      endif()
      string(APPEND message "\n  reaches ${what}: ${reach}${chain}")
    endif()
  endforeach()
  foreach(reach ${allowed})
    if(NOT reach IN_LIST found)
      string(APPEND message "\n  listed in ${allowed_file} but gone (remove the line): ${reach}")
    endif()
  endforeach()
  set(${message_var} "${message}" PARENT_SCOPE)
endfunction()

read_names(store_accessors.txt store_names)
read_names(report_services.txt service_names)

# A store accessor takes no arguments; a service is named with any.
find_source_reaches("${store_names}" "[ ]*\\)" source_stores)
find_source_reaches("${service_names}" "" source_services)
find_object_reaches("${store_names}" "v" object_stores store_chains)
find_object_reaches("${service_names}" ".*" object_services service_chains)

# Sources carry no chain: the chains list lines up with the objects, after them.
set(text "")
set(stores ${object_stores} ${source_stores})
list(LENGTH store_chains chains_length)
compare_reaches("${stores}" "${store_chains}" reaches_left.txt "a store" text)
set(services ${object_services} ${source_services})
list(LENGTH service_chains chains_length)
compare_reaches("${services}" "${service_chains}" services_left.txt "a user-facing service" text)
if(text)
  if(CXXFILT)
    execute_process(COMMAND ${CXXFILT} INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE missing)
    if(NOT missing)
      string(RANDOM LENGTH 12 tag)
      set(scratch "${CMAKE_CURRENT_BINARY_DIR}/check_stores_${tag}.txt")
      file(WRITE ${scratch} "${text}")
      execute_process(COMMAND ${CXXFILT} INPUT_FILE ${scratch} OUTPUT_VARIABLE text)
      file(REMOVE ${scratch})
    endif()
  endif()
  message(FATAL_ERROR "The model and numerical libraries, the global stores and the user's services:${text}")
endif()
list(LENGTH stores store_count)
list(LENGTH services service_count)
message(STATUS "${store_count} reaches of a store and ${service_count} of a user-facing service left, each listed")

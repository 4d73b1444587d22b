# The layering the tree keeps, checked over the sources (cmake -DSOURCE_DIR=... -P this file):
#  - src/service/ includes only the headers of service/, station/ and platform/ (and system
#    headers in angle brackets);
#  - only the clock module (src/platform/clock*) asks the C library for the time zone: nothing
#    else in src/ or app/ calls mktime, localtime, timegm or tzset or reads TZ.
# Each offending line is printed with its file and line number; any makes the check fail.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

set(problems 0)

# problem(FILE LINE_NUMBER TEXT): prints one offending line and counts it.
macro(problem file n text)
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
  message("${rel}:${n}: ${text}")
  math(EXPR problems "${problems} + 1")
endmacro()

file(GLOB service_files "${SOURCE_DIR}/src/service/*.cpp" "${SOURCE_DIR}/src/service/*.h")
foreach(f IN LISTS service_files)
  file(STRINGS "${f}" lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      set(header "${CMAKE_MATCH_1}")
      if(NOT header MATCHES "^(service|station|platform)/[^/]+$")
        problem("${f}" ${n} "service/ includes ${header} (only service/, station/, platform/)")
      endif()
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE code_files "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h"
     "${SOURCE_DIR}/app/*.cpp" "${SOURCE_DIR}/app/*.h")
foreach(f IN LISTS code_files)
  if(f MATCHES "/src/platform/clock[^/]*$")
    continue()
  endif()
  file(STRINGS "${f}" lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    # A line comment is no call.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_])(mktime|localtime|localtime_r|localtime_s|timegm|timelocal|tzset)[ \t]*\\(")
      problem("${f}" ${n} "${CMAKE_MATCH_2} outside the clock module: ${line}")
    elseif(code MATCHES "getenv[ \t]*\\([ \t]*\"TZ\"")
      problem("${f}" ${n} "TZ read outside the clock module: ${line}")
    endif()
  endforeach()
endforeach()

if(problems GREATER 0)
  message(FATAL_ERROR "${problems} line(s) break the layering")
endif()
message("service/ includes service/, station/ and platform/ only; the zone is the clock module's")

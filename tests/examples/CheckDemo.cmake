# Runs the demonstration host and fails unless it ends with status 0 and prints every line of the
# file EXPECTED (each a piece of text that must occur in its output, in that order).
#   cmake -DDEMO=<program> -DEXPECTED=<file> -P CheckDemo.cmake
execute_process(COMMAND "${DEMO}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the demonstration ended with status ${status}\n${err}\n--- its output ---\n${out}")
endif()
file(STRINGS "${EXPECTED}" expected ENCODING UTF-8)
set(rest "${out}")
foreach(line IN LISTS expected)
    string(FIND "${rest}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the demonstration did not print, in its place: ${line}\n--- its output ---\n${out}")
    endif()
    string(LENGTH "${line}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
endforeach()

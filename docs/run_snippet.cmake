# Runs one program made from a code block of the guide and compares what it prints with the
# ```text block the guide shows after it (when there is one).
#   cmake -DPROGRAM=<path> -DEXPECTED=<file or empty> -DLOCATION=<guide.md:line> -P run_snippet.cmake
execute_process(COMMAND ${PROGRAM}
                OUTPUT_VARIABLE printed
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${LOCATION}: the code block failed (${result})\n${printed}${errors}")
endif()
if(EXPECTED)
  file(READ ${EXPECTED} shown)
  if(NOT printed STREQUAL shown)
    message(FATAL_ERROR "${LOCATION}: the code block prints:\n${printed}"
                        "but the guide shows:\n${shown}")
  endif()
endif()

# Runs one program made from a code block of the guide and compares what it prints with the
# ```text block the guide shows after it (when there is one); a difference is shown as a diff.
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
    file(WRITE printed.txt "${printed}")
    execute_process(COMMAND diff -u --label shown --label printed ${EXPECTED} printed.txt)
    message(FATAL_ERROR "${LOCATION}: the code block prints other text than the guide shows")
  endif()
endif()

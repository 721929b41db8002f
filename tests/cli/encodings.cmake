# The tool on documents in other encodings than UTF-8: check, select and format read them,
# format writes the input's encoding back or, with --encoding, another one. The fixtures are
# made at test time with the iconv command from the UTF-8 text below.
# Invoked as: cmake -DQUILLON=<tool> -DICONV=<iconv command> -DSCRATCH=<folder> -P encodings.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(failures "")

# Converts the file from into the file to with iconv.
function(convert from_encoding to_encoding from to)
  execute_process(COMMAND "${ICONV}" -f ${from_encoding} -t ${to_encoding} "${from}"
                  OUTPUT_FILE "${SCRATCH}/${to}" WORKING_DIRECTORY "${SCRATCH}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "iconv could not convert ${from} to ${to_encoding}")
  endif()
endfunction()

# Runs the tool in SCRATCH with the arguments after the name of the case, its standard output
# going to <case>.out, and checks the exit code and standard error.
function(run case expected_exit expected_err)
  set(input "")
  if(DEFINED STDIN_FILE)
    set(input INPUT_FILE "${SCRATCH}/${STDIN_FILE}")
  endif()
  execute_process(COMMAND "${QUILLON}" ${ARGN} WORKING_DIRECTORY "${SCRATCH}" ${input}
                  OUTPUT_FILE "${SCRATCH}/${case}.out" ERROR_VARIABLE err RESULT_VARIABLE code)
  if(NOT code STREQUAL expected_exit)
    set(failures "${failures}${case}: exit code ${code}, expected ${expected_exit}\n" PARENT_SCOPE)
  endif()
  if(NOT err STREQUAL expected_err)
    set(failures "${failures}${case}: stderr '${err}', expected '${expected_err}'\n" PARENT_SCOPE)
  endif()
endfunction()

# Checks that two files hold the same bytes.
function(same case got expected)
  file(READ "${SCRATCH}/${got}" got_bytes HEX)
  file(READ "${SCRATCH}/${expected}" expected_bytes HEX)
  if(NOT got_bytes STREQUAL expected_bytes)
    set(failures "${failures}${case}: ${got} differs from ${expected}:\n${got_bytes}\n${expected_bytes}\n"
        PARENT_SCOPE)
  endif()
endfunction()

# The document as format prints it, so that writing it back gives the same bytes.
set(body "<café a=\"ñ\">\n    <t>crème brûlée</t>\n</café>\n")
file(WRITE "${SCRATCH}/latin1.utf8" "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n${body}")
file(WRITE "${SCRATCH}/utf8.xml" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n${body}")
file(WRITE "${SCRATCH}/utf16.utf8" "<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>\n${body}")
file(WRITE "${SCRATCH}/comment.utf8"
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r><!-- é --></r>\n")
file(WRITE "${SCRATCH}/unknown.xml" "<?xml version=\"1.0\" encoding=\"x-foo\"?>\n<r/>\n")
convert(UTF-8 ISO-8859-1 latin1.utf8 latin1.xml)
convert(UTF-8 UTF-16BE utf16.utf8 utf16.xml)
convert(UTF-8 ISO-8859-1 comment.utf8 comment.xml)
file(WRITE "${SCRATCH}/bad.utf8"
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<café>\n  <t>crème</x>\n</café>\n")
convert(UTF-8 ISO-8859-1 bad.utf8 bad.xml)

run(check 0 "" check latin1.xml utf16.xml)
# The place of a fault counts in the decoded text; the bytes as read are not quoted.
run(check-latin1-fault 1 "bad.xml:3:11: XML_ERROR_MISMATCHED_ELEMENT: the end tag '</x>' does not close '<t>', opened on line 3\n"
    check bad.xml)
run(check-unknown 1 "unknown.xml:1:0: XML_ERROR_ENCODING: encoding=x-foo\n" check unknown.xml)
file(WRITE "${SCRATCH}/text.expected" "crème brûlée\n")
run(select 0 "" select /café/t latin1.xml)
same(select select.out text.expected)
run(select-utf16 0 "" select /café/t utf16.xml)
same(select-utf16 select-utf16.out text.expected)

run(format 0 "" format latin1.xml)
same(format format.out latin1.xml)
run(format-utf16 0 "" format utf16.xml)
same(format-utf16 format-utf16.out utf16.xml)
run(to-utf8 0 "" format --encoding UTF-8 latin1.xml)
same(to-utf8 to-utf8.out utf8.xml)
run(to-utf16 0 "" format --encoding utf16 latin1.xml)
same(to-utf16 to-utf16.out utf16.xml)
set(STDIN_FILE utf16.xml)
run(stdin-to-latin1 0 "" format --encoding latin1 -)
unset(STDIN_FILE)
same(stdin-to-latin1 stdin-to-latin1.out latin1.xml)

# edit writes the input's encoding too; what it lacks becomes a reference.
file(WRITE "${SCRATCH}/edited.utf8"
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<café a=\"ñ\">\n    <t>pâte &#x20AC;</t>\n</café>\n")
convert(UTF-8 ISO-8859-1 edited.utf8 edited.xml)
run(edit 0 "" edit -u /café/t -v "pâte €" latin1.xml)
same(edit edit.out edited.xml)
run(edit-no-reference 1
    "latin1.xml: XML_ERROR_ENCODING: character U+20AC cannot be written in ISO-8859-1 inside a name\n"
    edit -r /café/t -v "t€" latin1.xml)

run(unknown-target 2 "quillon: format: unknown encoding 'x-foo'\n" format --encoding x-foo latin1.xml)
run(no-reference 1
    "comment.xml: XML_ERROR_ENCODING: character U+00E9 cannot be written in US-ASCII inside a comment\n"
    format --encoding US-ASCII comment.xml)
file(SIZE "${SCRATCH}/no-reference.out" written)
if(NOT written EQUAL 0)
  string(APPEND failures "no-reference: wrote ${written} bytes\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()

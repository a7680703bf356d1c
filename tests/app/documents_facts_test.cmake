# The numbers that the manual page and the package description state are the
# build's: each phrase below, made from what the test build prints with
# ORVANEL_TEST_FACTS=1 (the shipped ClientOptions and the report's bound),
# must appear in the configured document.  A changed option without a change
# of the ORVANEL_DOC_* values in cmake/deb-package.cmake fails here, naming
# the phrase that is missing.
#
#   cmake -DTESTBUILD=orvanel_testbuild -DMANUAL=orvanel.1
#         -DDESCRIPTION=doc/package-description.txt -P documents_facts_test.cmake
cmake_minimum_required(VERSION 3.25)

# Whatever else the environment asks of the test build, it prints its facts
# and ends.
unset(ENV{ORVANEL_TEST_CURL_TEXTS})
unset(ENV{ORVANEL_TEST_CURL_TEXT})
set(ENV{ORVANEL_TEST_FACTS} 1)
execute_process(COMMAND "${TESTBUILD}" RESULT_VARIABLE status OUTPUT_VARIABLE facts
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TESTBUILD} with ORVANEL_TEST_FACTS=1 ended with ${status}: ${errors}")
endif()
string(REPLACE "\n" ";" facts "${facts}")
foreach(line IN LISTS facts)
  if(line MATCHES "^([a-z_]+)=(.*)$")
    set(fact_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()

# A fact in the unit the documents state it in; fails when it is not a whole
# number of them, which the documents could not state as they are written.
function(in_units name unit out)
  if(NOT DEFINED fact_${name} OR NOT fact_${name} MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no number ${name} among the test build's facts")
  endif()
  math(EXPR whole "${fact_${name}} / ${unit}")
  math(EXPR back "${whole} * ${unit}")
  if(NOT back EQUAL fact_${name})
    message(FATAL_ERROR "${name}=${fact_${name}} is no whole number of ${unit}: "
                        "the documents' wording must change with it")
  endif()
  set(${out} ${whole} PARENT_SCOPE)
endfunction()

in_units(request_timeout_ms 1000 deadline_s)
in_units(max_body_bytes 1048576 body_mib)
in_units(max_reply_records 1 records)
in_units(max_redirect_body_bytes 1024 redirect_kib)
in_units(max_report_bytes 1048576 report_mib)
in_units(max_report_bytes 1 report_bytes)

# A document's text with its line breaks as spaces, so that a phrase may be
# wrapped anywhere.
function(read_text path out)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "no ${path}: configure the project first")
  endif()
  file(READ "${path}" text)
  string(REPLACE "\n" " " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_text("${MANUAL}" manual)
read_text("${DESCRIPTION}" description)

# Each case: the document, then the phrase it must hold.
set(cases
  manual "limited to ${deadline_s} seconds"
  manual "larger than ${body_mib} MiB (after decompression)"
  manual "more than ${records} records"
  manual "announces at most ${redirect_kib} KiB"
  manual "only up to ${redirect_kib} KiB"
  manual "at most ${report_mib} MiB (${report_bytes} bytes)"
  manual "quotation report exceeded ${report_bytes} bytes"
  manual "past its ${report_mib} MiB bound"
  description "a ${deadline_s}-second limit")

set(failures 0)
set(rest ${cases})
while(rest)
  list(POP_FRONT rest document phrase)
  string(FIND "${${document}}" "${phrase}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the ${document} does not say \"${phrase}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endwhile()
foreach(document manual description)
  if("${${document}}" MATCHES "@[A-Z_]+@")
    message(SEND_ERROR "the ${document} keeps the placeholder ${CMAKE_MATCH_0}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of the documents' numbers differ from the build's")
endif()

# Tests of tools/embed_roots on small bundles: a date line that does not date
# a root as written fails the build, with the bundle's name and the line's
# number, reason and text on standard error, and no output is left behind.
#
#   cmake -DTOOL=orvanel_embed_roots -DROOTS=data/roots.pem -DWORK=DIR -P embed_roots_test.cmake
#
# The bundles are made of the first root of ROOTS under a title.
cmake_minimum_required(VERSION 3.25)

file(READ "${ROOTS}" roots)
string(FIND "${roots}" "-----BEGIN CERTIFICATE-----" begin)
string(FIND "${roots}" "-----END CERTIFICATE-----\n" end)
if(begin EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "no root in ${ROOTS}")
endif()
math(EXPR length "${end} + 26 - ${begin}")
string(SUBSTRING "${roots}" ${begin} ${length} block)

set(title "Title\n=====\n")
set(good "## server-distrust-after: 2024-11-30T23:59:59Z\n")
set(form "date line not of the form \"## server-distrust-after: YYYY-MM-DDTHH:MM:SSZ\"")
set(parted "date line not right before a BEGIN line")
# Each case: its name, then the bundle's text and the message expected on
# standard error (empty: the tool succeeds), each kept in a variable.
set(dated_text "${title}${good}${block}")
set(dated_error "")
set(fraction_text "${title}## server-distrust-after: 2024-11-30T23:59:59.5Z\n${block}")
set(fraction_error "bundle.pem:3: ${form}: ## server-distrust-after: 2024-11-30T23:59:59.5Z")
set(no_zone_text "${title}## server-distrust-after: 2024-11-30T23:59:59\n${block}")
set(no_zone_error "bundle.pem:3: ${form}: ## server-distrust-after: 2024-11-30T23:59:59")
set(leap_second_text "${title}## server-distrust-after: 2016-12-31T23:59:60Z\n${block}")
set(leap_second_error "bundle.pem:3: ${form}: ## server-distrust-after: 2016-12-31T23:59:60Z")
set(above_title_text "${good}${title}${block}")
set(above_title_error "bundle.pem:1: ${parted}: ## server-distrust-after: 2024-11-30T23:59:59Z")
set(blank_line_text "${title}${good}\n${block}")
set(blank_line_error "bundle.pem:3: ${parted}: ## server-distrust-after: 2024-11-30T23:59:59Z")

file(MAKE_DIRECTORY "${WORK}")
set(failures 0)
foreach(case dated fraction no_zone leap_second above_title blank_line)
  file(WRITE "${WORK}/${case}.pem" "${${case}_text}")
  file(REMOVE "${WORK}/${case}.S")
  execute_process(COMMAND "${TOOL}" "${WORK}/${case}.pem" bundle.pem "${WORK}/${case}.S"
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  set(expected "${${case}_error}")
  if(expected STREQUAL "")
    if(NOT status EQUAL 0 OR NOT EXISTS "${WORK}/${case}.S")
      message(SEND_ERROR "${case}: refused (${status}): ${error}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(status EQUAL 0 OR NOT error STREQUAL "orvanel_embed_roots: ${expected}\n"
         OR EXISTS "${WORK}/${case}.S" OR EXISTS "${WORK}/${case}.S.partial")
    message(SEND_ERROR "${case}: status ${status}, said: ${error}expected: ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()

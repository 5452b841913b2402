# Outside web addresses the application and its pages share: the search page
# of each web-search engine ("google" is also the one of an unknown engine),
# the user manual (opened from the tray menu, the launcher and the first-run
# page) and the manual page the superlink form's hint opens.
#
# Their defaults are in web_addresses.json, which the page build also reads
# when it runs without CMake (Vitest). Each address is a cache variable
# (VANTREL_WEB_SEARCH_<ENGINE>, VANTREL_MANUAL_URL,
# VANTREL_SUPERLINK_MANUAL_URL); the configured values are written to
# ${VANTREL_WEB_ADDRESSES_FILE}, which the page build is given, and the C++
# side takes them from the same variables.
set(web_addresses_defaults ${CMAKE_CURRENT_LIST_DIR}/web_addresses.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${web_addresses_defaults})
file(READ ${web_addresses_defaults} web_addresses)

# The cache variable `variable` for the address at the JSON path that
# follows, its default taken from there and its configured value put back.
macro(web_address variable description)
  string(JSON default GET "${web_addresses}" ${ARGN})
  set(${variable} "${default}" CACHE STRING "${description}")
  string(JSON web_addresses SET "${web_addresses}" ${ARGN} "\"${${variable}}\"")
endmacro()

set(VANTREL_WEB_SEARCH_ENGINES "")
string(JSON engine_count LENGTH "${web_addresses}" searchPages)
math(EXPR last_engine "${engine_count} - 1")
foreach(index RANGE ${last_engine})
  string(JSON engine MEMBER "${web_addresses}" searchPages ${index})
  string(TOUPPER ${engine} upper)
  web_address(VANTREL_WEB_SEARCH_${upper} "The search page of the ${engine} web-search engine" searchPages ${engine})
  list(APPEND VANTREL_WEB_SEARCH_ENGINES ${engine})
endforeach()

web_address(VANTREL_MANUAL_URL "The user manual the tray menu, the launcher and the first-run page open" manual)
web_address(VANTREL_SUPERLINK_MANUAL_URL "The manual page the superlink form's format hint opens" superlinkManual)

set(VANTREL_WEB_ADDRESSES_FILE ${PROJECT_BINARY_DIR}/web_addresses.json)
file(CONFIGURE OUTPUT ${VANTREL_WEB_ADDRESSES_FILE} CONTENT "${web_addresses}\n" @ONLY)

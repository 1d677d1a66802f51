# SPDX-License-Identifier: ISC
# source_date(CHANGELOG VAR): the time of the last entry of a Debian
# changelog, its sign-off line's RFC 5322 date, in seconds since the epoch.
# Worked out here, with nothing but CMake: no date(1) of one kind or another.
function(source_date changelog var)
	file(STRINGS ${changelog} signoff REGEX "^ -- " LIMIT_COUNT 1)
	set(date_re "([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
	if(NOT signoff MATCHES "${date_re}")
		message(FATAL_ERROR "${changelog}: no date in \"${signoff}\"")
	endif()
	set(day ${CMAKE_MATCH_1})
	set(year ${CMAKE_MATCH_3})
	math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
	math(EXPR offset "(1${CMAKE_MATCH_8} - 100) * 3600 + (1${CMAKE_MATCH_9} - 100) * 60")
	if(CMAKE_MATCH_7 STREQUAL "+")
		math(EXPR seconds "${seconds} - ${offset}")
	else()
		math(EXPR seconds "${seconds} + ${offset}")
	endif()

	# Days since 1970-01-01 of a proleptic Gregorian date, counted in
	# years that begin on 1 March, so that the leap day comes last.
	set(month_list Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
	list(FIND month_list ${CMAKE_MATCH_2} month)
	if(month LESS 2)
		math(EXPR year "${year} - 1")
		math(EXPR month "${month} + 10")
	else()
		math(EXPR month "${month} - 2")
	endif()
	math(EXPR era "${year} / 400")
	math(EXPR yoe "${year} - ${era} * 400")
	math(EXPR doy "(153 * ${month} + 2) / 5 + ${day} - 1")
	math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
	math(EXPR days "${era} * 146097 + ${doe} - 719468")
	math(EXPR epoch "${days} * 86400 + ${seconds}")
	set(${var} ${epoch} PARENT_SCOPE)
endfunction()

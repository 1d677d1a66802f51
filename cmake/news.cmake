# SPDX-License-Identifier: ISC
# NEWS, upstream's record of its releases, newest first: each entry starts
# with a line "VERSION (YYYY-MM-DD)".  Read with nothing but CMake, no
# date(1) of one kind or another.
set(news_entry "^([0-9][^ ]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)

# civil_days(YEAR MONTH DAY VAR): the days from 1970-01-01 to that day of
# the proleptic Gregorian calendar, counted in years that begin on 1 March,
# so that the leap day comes last.
function(civil_days year month day var)
	if(month LESS_EQUAL 2)
		math(EXPR year "${year} - 1")
		math(EXPR month "${month} + 9")
	else()
		math(EXPR month "${month} - 3")
	endif()
	math(EXPR era "${year} / 400")
	math(EXPR yoe "${year} - ${era} * 400")
	math(EXPR doy "(153 * ${month} + 2) / 5 + ${day} - 1")
	math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
	math(EXPR days "${era} * 146097 + ${doe} - 719468")
	set(${var} ${days} PARENT_SCOPE)
endfunction()

# news_release(VERSION DATE EPOCH): the newest entry's version, its date,
# and the start of that day in seconds since the epoch.  A NEWS without
# an entry stops the configure: every release has one.
function(news_release version_var date_var epoch_var)
	file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS entry REGEX "${news_entry}" LIMIT_COUNT 1)
	if(NOT entry MATCHES "${news_entry}")
		message(FATAL_ERROR "NEWS has no entry \"VERSION (YYYY-MM-DD)\"")
	endif()
	set(${version_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
	set(${date_var} "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}" PARENT_SCOPE)
	civil_days(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} days)
	math(EXPR epoch "${days} * 86400")
	set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()

# Installs the build into a fresh prefix and checks that the program and its
# manual page land there, that the installed program runs, and that the
# page renders without warnings.
# Arguments: -DBUILD=<build dir> -DPREFIX=<prefix> -DVERSION=<version>
#            -DBINDIR=<relative bin dir> -DMANDIR=<relative man dir>

# check(<condition words...> MSG <message>)
function(check)
	cmake_parse_arguments(PARSE_ARGV 0 c "" "MSG" "")
	if(NOT (${c_UNPARSED_ARGUMENTS}))
		message(FATAL_ERROR "${c_MSG}")
	endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
	RESULT_VARIABLE rc OUTPUT_QUIET)
check(rc EQUAL 0 MSG "cmake --install failed: ${rc}")

set(bin "${PREFIX}/${BINDIR}/halvorp")
set(page "${PREFIX}/${MANDIR}/man1/halvorp.1")
check(EXISTS "${bin}" MSG "not installed: ${bin}")
check(EXISTS "${page}" MSG "not installed: ${page}")

execute_process(COMMAND "${bin}" --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
check(rc EQUAL 0 MSG "installed halvorp --version: status ${rc}")
check(out STREQUAL "halvorp ${VERSION}\n" MSG "installed halvorp --version printed: ${out}")

find_program(MAN man)
find_program(GROFF groff)
if(MAN)
	execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANPAGER=cat PAGER=cat MANWIDTH=80
		MAN_DISABLE_SECCOMP=1 LC_ALL=C.UTF-8 "${MAN}" --warnings -l "${page}"
		OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
	set(how "man -l")
elseif(GROFF)
	execute_process(COMMAND "${GROFF}" -man -Tutf8 -ww "${page}"
		OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
	set(how "groff -man")
else()
	message(FATAL_ERROR "neither man nor groff is installed: cannot render the page")
endif()
check(rc EQUAL 0 MSG "${how}: status ${rc}: ${err}")
if(NOT err STREQUAL "")
	message(FATAL_ERROR "${how} warned: ${err}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "INPUT FORMATS" ROOTING OUTPUT FILES
		DIAGNOSTICS "EXIT STATUS" EXAMPLES)
	string(FIND "${out}" "\n${section}\n" at)
	check(at GREATER -1 MSG "${how}: no section ${section} in the rendered page")
endforeach()
foreach(word -nobranch -name --newick --help --version)
	string(FIND "${out}" "${word}" at)
	check(at GREATER -1 MSG "${how}: the rendered page does not mention ${word}")
endforeach()

file(REMOVE_RECURSE "${PREFIX}")

# What both install tests check on an installed tree: the program runs and
# knows its version, the manual page renders without warnings and holds
# its sections, the bash completion registers and completes an option,
# and the README is the source tree's.

set(installed_source "${CMAKE_CURRENT_LIST_DIR}/../..")

# check(<condition words...> MSG <message>)
function(check)
	cmake_parse_arguments(PARSE_ARGV 0 c "" "MSG" "")
	if(NOT (${c_UNPARSED_ARGUMENTS}))
		message(FATAL_ERROR "${c_MSG}")
	endif()
endfunction()

# check_installed(BIN <program> PAGE <page> COMPLETION <script>
#                 DOC <readme> VERSION <version>)
function(check_installed)
	cmake_parse_arguments(PARSE_ARGV 0 i "" "BIN;PAGE;COMPLETION;DOC;VERSION" "")
	foreach(f "${i_BIN}" "${i_PAGE}" "${i_COMPLETION}" "${i_DOC}")
		check(EXISTS "${f}" MSG "not installed: ${f}")
	endforeach()

	execute_process(COMMAND "${i_BIN}" --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
	check(rc EQUAL 0 MSG "installed halvorp --version: status ${rc}")
	check(out STREQUAL "halvorp ${i_VERSION}\n" MSG "installed halvorp --version printed: ${out}")

	# A page named .gz must be one (man would show a gzip stream as text
	# only where it is not).
	if(i_PAGE MATCHES "\\.gz$")
		file(READ "${i_PAGE}" magic LIMIT 2 HEX)
		check(magic STREQUAL "1f8b" MSG "${i_PAGE} is not gzip-compressed")
	endif()
	find_program(MAN man)
	check(MAN MSG "man is not installed: cannot render the page")
	execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANPAGER=cat PAGER=cat MANWIDTH=80
		MAN_DISABLE_SECCOMP=1 LC_ALL=C.UTF-8 "${MAN}" --warnings -l "${i_PAGE}"
		OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
	check(rc EQUAL 0 MSG "man -l ${i_PAGE}: status ${rc}: ${err}")
	check(NOT err MATCHES "." MSG "man -l ${i_PAGE} warned: ${err}")
	foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "INPUT FORMATS" ROOTING OUTPUT FILES
			DIAGNOSTICS "EXIT STATUS" EXAMPLES)
		string(FIND "${out}" "\n${section}\n" at)
		check(at GREATER -1 MSG "man -l: no section ${section} in the rendered page")
	endforeach()
	foreach(word -nobranch -name --newick --help --version)
		string(FIND "${out}" "${word}" at)
		check(at GREATER -1 MSG "man -l: the rendered page does not mention ${word}")
	endforeach()

	# The completion as bash loads it: sourced, it registers a function for
	# halvorp, which completes --out to the outgroup options and no others.
	find_program(BASH bash)
	check(BASH MSG "bash is not installed")
	execute_process(COMMAND "${BASH}" --norc --noprofile -c [=[
		source "$1" || exit 1
		complete -p halvorp || exit 1
		reg=$(complete -p halvorp)
		f=${reg#*-F }; f=${f%% *}
		COMP_WORDS=(halvorp --out); COMP_CWORD=1
		COMP_LINE='halvorp --out'; COMP_POINT=${#COMP_LINE}
		"$f" halvorp --out halvorp
		printf 'reply %s\n' "${COMPREPLY[@]}"]=] bash "${i_COMPLETION}"
		OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
	check(rc EQUAL 0 MSG "bash -c on ${i_COMPLETION}: status ${rc}: ${out}${err}")
	check(NOT err MATCHES "." MSG "bash -c on ${i_COMPLETION} wrote: ${err}")
	check(out MATCHES "^complete [^\n]*-F [^ ]+ [^\n]*halvorp\n" MSG "complete -p halvorp printed: ${out}")
	# Each option either bare or as --name= for its value.
	string(REGEX MATCHALL "reply [^\n]*" replies "${out}")
	foreach(want --outgroup --outgroup-file)
		check(replies MATCHES "(^|;)reply ${want}=?(;|$)"
			MSG "completing --out does not offer ${want}: ${out}")
	endforeach()
	foreach(r IN LISTS replies)
		check(r MATCHES "^reply --out" MSG "completing --out offers ${r}")
	endforeach()

	execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${i_DOC}"
		"${installed_source}/README.md" RESULT_VARIABLE rc)
	check(rc EQUAL 0 MSG "installed ${i_DOC} is not the README")
endfunction()

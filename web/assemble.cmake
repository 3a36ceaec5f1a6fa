# cmake -DSRC=web -DENGINE=halvorp-engine.js -DOUT=halvorp.html -P
# assemble.cmake: the page's template with its style, its script, and
# the worker (the engine's glue, its WebAssembly inlined, then
# worker.js) put in place of the markers, so that the page is one file.
file(READ ${SRC}/halvorp.html page)
file(READ ${SRC}/page.css css)
file(READ ${SRC}/page.js js)
file(READ ${ENGINE} engine)
file(READ ${SRC}/worker.js worker)
set(worker "${engine}\n${worker}")
# Each part goes inside a <style> or <script> element, which only its
# end tag closes; "<!--" there would start a state of its own.
foreach(part css js worker)
  string(TOLOWER "${${part}}" low)
  foreach(bad "</script" "</style" "<!--")
    string(FIND "${low}" "${bad}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "assemble.cmake: the ${part} part holds \"${bad}\"")
    endif()
  endforeach()
endforeach()
# The template cut at its markers, in their order, and the parts put
# between: no part is searched for a marker.
set(out "")
set(rest "${page}")
foreach(marker CSS WORKER JS)
  string(FIND "${rest}" "@${marker}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "assemble.cmake: no @${marker}@ (in this order: CSS, WORKER, JS) in halvorp.html")
  endif()
  string(SUBSTRING "${rest}" 0 ${at} head)
  string(LENGTH "@${marker}@" k)
  math(EXPR at "${at} + ${k}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(TOLOWER ${marker} part)
  string(APPEND out "${head}${${part}}")
endforeach()
string(APPEND out "${rest}")
file(WRITE ${OUT}.new "${out}")
file(RENAME ${OUT}.new ${OUT})

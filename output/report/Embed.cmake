# Puts the report page's template into a C++ header: the page up to its data, and the script
# that follows the data. Run as a script: cmake -DHEAD=… -DSCRIPT=… -DOUT=… -P Embed.cmake
file(READ "${HEAD}" head)
file(READ "${SCRIPT}" script)
foreach(part head script)
  string(FIND "${${part}}" ")VELLOMAR_PAGE\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${part} holds the raw string's closing mark")
  endif()
endforeach()
set(text "// Made by output/report/Embed.cmake from head.html and report.js; edit those.\n#pragma once\n\nnamespace report_template {\ninline constexpr char Head[] = R\"VELLOMAR_PAGE(${head})VELLOMAR_PAGE\";\ninline constexpr char Tail[] = R\"VELLOMAR_PAGE(<script>\n${script}</script>\n</body>\n</html>\n)VELLOMAR_PAGE\";\n}  // namespace report_template\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

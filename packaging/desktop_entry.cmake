# Writes the agent's desktop entry from its template at install time, when the
# program folder below the chosen prefix is known. Input: ZEP_PROGRAM_FOLDER,
# ZEP_DESKTOP_TEMPLATE, ZEP_DESKTOP_OUTPUT.
#
# The program path is always quoted, so that a prefix with blanks works; inside the
# quotes " ` $ and \ take a backslash, "%" is doubled (it starts field codes), and the
# string value's own escaping doubles every backslash once more.
set(exec "${ZEP_PROGRAM_FOLDER}/ZepAgent")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(ZEP_AGENT_EXEC "\"${exec}\"")
configure_file("${ZEP_DESKTOP_TEMPLATE}" "${ZEP_DESKTOP_OUTPUT}" @ONLY)

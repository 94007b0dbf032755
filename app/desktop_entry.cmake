# Run by `cmake --install` (see CMakeLists.txt): writes the desktop entry whose
# Exec= names the executable under the prefix given at install time, which may
# differ from the one given when the build was configured.
#
# In: launcher_entry_template (the .desktop.in), launcher_entry (the file to
# write), launcher_bindir (the executable's folder, absolute or under the prefix).

if(IS_ABSOLUTE "${launcher_bindir}")
  set(executable "${launcher_bindir}/velmora-game-launcher")
else()
  set(executable "${CMAKE_INSTALL_PREFIX}/${launcher_bindir}/velmora-game-launcher")
endif()

# Exec= is a command line: a path with a space or another reserved character
# goes in double quotes, inside which " ` $ and \ are escaped with a backslash;
# a % is doubled (it would start a field code), and every backslash of the
# result is doubled once more, as in any text value of the entry.
if(executable MATCHES "[\n\t\r]")
  message(FATAL_ERROR "the install path cannot stand in a desktop entry: ${executable}")
endif()
set(command "${executable}")
if(command MATCHES "[ \"'\\\\<>~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" command "${command}")
  set(command "\"${command}\"")
endif()
string(REPLACE "%" "%%" command "${command}")
string(REPLACE "\\" "\\\\" command "${command}")

set(LAUNCHER_EXEC "${command}")
configure_file("${launcher_entry_template}" "${launcher_entry}" @ONLY)

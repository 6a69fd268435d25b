# System libraries the player needs only once its window is up (web
# requests, COM, encryption, the file dialogs, the common controls of the
# status bar and the dialogs, accessibility, the shell) are delay-loaded: each is
# loaded at its first call instead of before the program's first line runs.
# Under Wine every library loaded at the start, with those it needs in turn,
# adds to the time until the window appears.
#
# Each name below, wherever a target links it, means a delay-import library
# made here from the toolchain's import library (its functions only: data
# cannot be delay-loaded).
set(QUAVELLE_DELAY_LOADED wininet winhttp crypt32 bcrypt comdlg32 comctl32 ole32 oleaut32 oleacc shell32 shlwapi)

set(delay_dir "${CMAKE_BINARY_DIR}/delay-load")
file(MAKE_DIRECTORY "${delay_dir}")
foreach(dll IN LISTS QUAVELLE_DELAY_LOADED)
  find_library(QUAVELLE_IMPORT_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
  execute_process(COMMAND "${CMAKE_NM}" "${QUAVELLE_IMPORT_${dll}}" OUTPUT_VARIABLE symbols
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[0-9a-f]+ I __imp_[A-Za-z0-9_@?]+" imports "${symbols}")
  set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE ".* I __imp_" "" name "${line}")
    # A function has its call thunk beside the import slot.
    string(FIND "${symbols}" " T ${name}\n" thunk)
    if(NOT thunk EQUAL -1)
      string(APPEND def "${name}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${delay_dir}/${dll}.def" CONTENT "${def}")
  set(delay_lib "${delay_dir}/lib${dll}_delay.a")
  if(NOT EXISTS "${delay_lib}" OR "${delay_dir}/${dll}.def" IS_NEWER_THAN "${delay_lib}")
    execute_process(COMMAND "${CMAKE_DLLTOOL}" --def "${delay_dir}/${dll}.def" --output-delaylib "${delay_lib}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(${dll} STATIC IMPORTED GLOBAL)
  set_target_properties(${dll} PROPERTIES IMPORTED_LOCATION "${delay_lib}" INTERFACE_LINK_LIBRARIES delayimp)
endforeach()

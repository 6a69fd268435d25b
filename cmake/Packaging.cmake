# Lays out the folder a Windows user unpacks (Quavelle.exe, lib\, docs\),
# zips it, and makes the short sample that scripts/run.sh plays when it is
# given no files.
#
# The shipped program carries no debug information (nine tenths of the
# unstripped file): that goes to Quavelle.debug beside the package folder,
# and a debug link in the program names it, so a debugger given both still
# resolves a crash address. The tests run the unstripped build in app/.

set(package_dir "${CMAKE_BINARY_DIR}/package/Quavelle")
set(package_zip "${CMAKE_BINARY_DIR}/package/Quavelle.zip")
set(package_debug "${CMAKE_BINARY_DIR}/package/Quavelle.debug")
find_program(QUAVELLE_OBJCOPY NAMES x86_64-w64-mingw32-objcopy REQUIRED)
file(GLOB_RECURSE doc_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/docs/*")

add_custom_command(
  OUTPUT "${package_zip}" "${package_debug}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${package_dir}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${package_dir}/lib" "${package_dir}/docs"
  COMMAND "${QUAVELLE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:Quavelle>" "${package_debug}"
  COMMAND "${QUAVELLE_OBJCOPY}" --strip-debug --strip-unneeded
          "--add-gnu-debuglink=${package_debug}" "$<TARGET_FILE:Quavelle>" "${package_dir}/Quavelle.exe"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/docs" "${package_dir}/docs"
  COMMAND ${CMAKE_COMMAND} -E touch "${package_dir}/lib/.keep"
  COMMAND ${CMAKE_COMMAND} -E rm -f "${package_zip}"
  COMMAND ${CMAKE_COMMAND} -E chdir "${CMAKE_BINARY_DIR}/package" zip -q -r -X "${package_zip}" Quavelle
  DEPENDS Quavelle ${doc_files}
  COMMENT "Packaging Quavelle.zip"
  VERBATIM)
add_custom_target(package_zip ALL DEPENDS "${package_zip}")

# Four seconds of a soft A-major chord, 44.1 kHz stereo.
set(sample_wav "${CMAKE_BINARY_DIR}/sample/sample.wav")
add_custom_command(
  OUTPUT "${sample_wav}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/sample"
  COMMAND sox -q -n -r 44100 -c 2 -b 16 "${sample_wav}" synth 4 sine 440 sine 554.37 fade 0.05 4 0.5 vol 0.3
  COMMENT "Generating the sample"
  VERBATIM)
add_custom_target(sample ALL DEPENDS "${sample_wav}")

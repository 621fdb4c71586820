# The Debian package of what `cmake --install` installs: the two helpers,
# their manual pages, the OCR helper's models and its private ONNX Runtime
# (lib/tarnwick, runtime), and the package's copyright file, changelog
# and ONNX Runtime's third-party notices, never a test double or a test.
# Built by `cpack -G DEB` in a build folder (make package). Its Depends are
# the packages of the shared libraries the helpers and ONNX Runtime link
# (found by dpkg-shlibdeps: Tesseract, Leptonica, OpenCV, PocketSphinx,
# sphinxbase, libpulse, libsamplerate, ICU, ...) and of the models they load
# at run time, named here.
#
# ONNX Runtime is no Debian package: the helper finds it in
# /usr/lib/tarnwick through its run path ($ORIGIN/../lib/tarnwick), and
# dpkg-shlibdeps, which follows that run path into the package being built,
# takes no dependency for it (a private library of the package itself).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The tarnwick developers")
# A distribution sets its own: -DCPACK_DEBIAN_PACKAGE_MAINTAINER="Name <address>".
# The default's domain is under .invalid, which never resolves: plainly a
# placeholder, yet a well-formed address as Debian policy asks for.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The tarnwick developers <tarnwick@tarnwick.invalid>")
endif()
# The Debian revision after the upstream version (0.3.1-1): the package is
# not Debian-native, so its history is changelog.Debian. Each package version
# has its entry on top of packaging/changelog.Debian (make test-package checks).
if(NOT CPACK_DEBIAN_PACKAGE_RELEASE)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "helpers for desktop hosts: live dictation and text recognition")
set(CPACK_PACKAGE_DESCRIPTION "\
Two command-line helpers that a desktop host application starts as child
processes: tarnwick-speech dictates from the microphone (PocketSphinx,
through PulseAudio or PipeWire) and writes JSON events on standard output;
tarnwick-ocr writes the text lines of an image (PaddleOCR's PP-OCRv4 models on
ONNX Runtime, Tesseract for Latin lines and traditional Chinese) as one JSON
array.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# The packages of the data files the helpers open at run time, which no
# linked library brings: tools/test-package.sh checks that each file's
# package is named here.
set(models "")
if(TARNWICK_OCR)
  # Tesseract reads Latin lines (eng) and traditional Chinese lines (chi_tra)
  # with the models of TARNWICK_TESSDATA_DIR; the PP-OCRv4 models are
  # installed with the helper (share/tarnwick/models).
  list(APPEND models tesseract-ocr-eng tesseract-ocr-chi-tra)
endif()
if(TARNWICK_SPEECH)
  list(APPEND models pocketsphinx-en-us)
  # The microphone comes from the user's sound server.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
endif()
list(JOIN models ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

# What Debian policy asks every package to carry in /usr/share/doc/tarnwick.
# The copyright file is machine-readable (DEP-5); its MIT licence text is the
# one of LICENSE, as a License paragraph's body: each line indented by one
# space, an empty line written " .".
#
# The MIT licence text of a LICENSE file, from its permission notice on: the
# copyright line above it belongs in a Files paragraph's Copyright field.
function(tarnwick_mit_licence_text file out)
  file(READ ${file} licence)
  string(FIND "${licence}" "Permission is hereby granted" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${file} does not hold the MIT licence text the copyright file quotes")
  endif()
  string(SUBSTRING "${licence}" ${start} -1 licence)
  string(STRIP "${licence}" licence)
  set(${out} "${licence}" PARENT_SCOPE)
endfunction()
tarnwick_mit_licence_text(${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REPLACE "\n\n" "\n.\n" body "${licence}")
string(REPLACE "\n" "\n " TARNWICK_MIT_LICENSE_TEXT " ${body}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
set(doc ${PROJECT_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${doc}/copyright @ONLY)
# Compressed as policy asks of the changelog and of any document above 4 kB:
# maximal, and without name or time stamp so that the same input always
# makes the same bytes.
function(tarnwick_gzip input output)
  execute_process(COMMAND gzip -9n INPUT_FILE ${input} OUTPUT_FILE ${output}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not compress ${input} with gzip: ${status}")
  endif()
endfunction()
tarnwick_gzip(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian ${doc}/changelog.Debian.gz)
install(FILES ${doc}/copyright ${doc}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARNWICK_OCR)
  # ONNX Runtime's licence is the same MIT text under Microsoft's copyright:
  # the copyright file's paragraph for lib/tarnwick names the one License: MIT
  # paragraph, which holds only while the two texts are the same.
  set(onnxruntime_licence ${TARNWICK_ONNXRUNTIME_DIR}/LICENSE)
  set(onnxruntime_notices ${TARNWICK_ONNXRUNTIME_DIR}/ThirdPartyNotices.txt)
  tarnwick_mit_licence_text(${onnxruntime_licence} theirs)
  if(NOT theirs STREQUAL licence)
    message(FATAL_ERROR "${onnxruntime_licence} is not the MIT licence text of LICENSE: "
                        "the copyright file (packaging/copyright.in) must quote it on its own")
  endif()
  # The notices of the libraries built into ONNX Runtime's library, as its
  # release carries them (the copyright file points to them).
  if(NOT EXISTS ${onnxruntime_notices})
    message(FATAL_ERROR "ONNX Runtime's third-party notices are missing at ${onnxruntime_notices}: "
                        "run tools/install-deps.sh")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${onnxruntime_licence} ${onnxruntime_notices})
  tarnwick_gzip(${onnxruntime_notices} ${doc}/onnxruntime-ThirdPartyNotices.txt.gz)
  install(FILES ${doc}/onnxruntime-ThirdPartyNotices.txt.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # ONNX Runtime's release builds its own copies of libcurl and Mbed TLS into
  # its library (its notices list them), which lintian reports as embedded
  # libraries, an error. There is no other fix: the helper is built and
  # tested against that very file, and Debian has no ONNX Runtime package to
  # depend on instead. The override names the two copies in that one file,
  # so any other embedded copy stays an error.
  file(CONFIGURE OUTPUT ${doc}/lintian-overrides CONTENT "\
# ONNX Runtime's release links libcurl and Mbed TLS statically; the package
# ships that release's library unchanged, and Debian packages no ONNX Runtime.
tarnwick: embedded-library curl [usr/lib/tarnwick/libonnxruntime.so.1]
tarnwick: embedded-library mbedtls [usr/lib/tarnwick/libonnxruntime.so.1]
")
  install(FILES ${doc}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME tarnwick)
endif()

include(CPack)

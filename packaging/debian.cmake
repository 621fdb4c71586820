# The Debian package of what `cmake --install` installs: the two helpers,
# their manual pages and the package's copyright file and changelog, never a
# test double or a test. Built by `cpack -G DEB` in a build folder (make
# package). Its Depends are the packages of the shared libraries the helpers
# link (found by dpkg-shlibdeps: Tesseract, Leptonica, PocketSphinx,
# sphinxbase, libpulse, libsamplerate, ICU, ...) and the models they load at
# run time, named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The tarnwick developers")
# A distribution sets its own: -DCPACK_DEBIAN_PACKAGE_MAINTAINER="Name <address>".
# The default's domain is under .invalid, which never resolves: plainly a
# placeholder, yet a well-formed address as Debian policy asks for.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The tarnwick developers <tarnwick@tarnwick.invalid>")
endif()
# The Debian revision after the upstream version (0.1.0-1): the package is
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
OpenCV, and Tesseract for traditional Chinese) as one JSON array.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(models "")
if(TARNWICK_OCR)
  # Tesseract reads the lines in traditional Chinese; the other models are
  # installed with the helper (share/tarnwick/models).
  list(APPEND models tesseract-ocr-chi-tra)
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
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" start)
if(start EQUAL -1)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence text the copyright file quotes")
endif()
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " TARNWICK_MIT_LICENSE_TEXT " ${licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
set(doc ${PROJECT_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${doc}/copyright @ONLY)
# Compressed as policy asks: maximal, and without name or time stamp so that
# the same changelog always makes the same bytes.
execute_process(COMMAND gzip -9n
                INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian
                OUTPUT_FILE ${doc}/changelog.Debian.gz
                RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "Could not compress packaging/changelog.Debian with gzip: ${gzip_status}")
endif()
install(FILES ${doc}/copyright ${doc}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)

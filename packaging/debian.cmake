# The Debian package of what `cmake --install` installs: the two helpers and
# their manual pages, never a test double or a test. Built by `cpack -G DEB`
# in a build folder (make package). Its Depends are the packages of the
# shared libraries the helpers link (found by dpkg-shlibdeps: Tesseract,
# Leptonica, PocketSphinx, sphinxbase, libpulse, libsamplerate, ICU, ...) and
# the models they load at run time, named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The tarnwick developers")
# A distribution sets its own: -DCPACK_DEBIAN_PACKAGE_MAINTAINER="Name <address>"
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The tarnwick developers")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "helpers for desktop hosts: live dictation and text recognition")
set(CPACK_PACKAGE_DESCRIPTION "\
Two command-line helpers that a desktop host application starts as child
processes: tarnwick-speech dictates from the microphone (PocketSphinx,
through PulseAudio or PipeWire) and writes JSON events on standard output;
tarnwick-ocr writes the text lines of an image (Tesseract) as one JSON array.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(models "")
if(TARNWICK_OCR)
  list(APPEND models tesseract-ocr-chi-sim tesseract-ocr-chi-tra tesseract-ocr-eng)
endif()
if(TARNWICK_SPEECH)
  list(APPEND models pocketsphinx-en-us)
  # The microphone comes from the user's sound server.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
endif()
list(JOIN models ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)

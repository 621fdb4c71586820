# The real Linux backends of the speech helper: PocketSphinx for recognition,
# PulseAudio's client library (also served by PipeWire) for the microphone,
# the POSIX locale environment and a fixed answer for the system version.
# Included from speech/CMakeLists.txt, so paths are relative to speech/.

pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_get_variable(TARNWICK_POCKETSPHINX_MODELDIR pocketsphinx modeldir)

# Debian's pocketsphinx.pc names an include folder that does not exist
# (/usr/include/sphinxbase); keep only the folders that do.
add_library(speech_pocketsphinx INTERFACE)
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
  if(IS_DIRECTORY "${dir}")
    target_include_directories(speech_pocketsphinx SYSTEM INTERFACE "${dir}")
  endif()
endforeach()
target_link_libraries(speech_pocketsphinx INTERFACE ${POCKETSPHINX_LINK_LIBRARIES})
target_compile_options(speech_pocketsphinx INTERFACE ${POCKETSPHINX_CFLAGS_OTHER})

add_library(speech_platform_linux STATIC
  platform/linux_system_version.cpp
  platform/pocketsphinx_audio_converter.cpp
  platform/pocketsphinx_decoder.cpp
  platform/pocketsphinx_models.cpp
  platform/pocketsphinx_recognizer.cpp
  platform/pocketsphinx_request.cpp
  platform/pocketsphinx_speech_recognition.cpp
  platform/posix_current_locale.cpp
  platform/pulseaudio_audio_engine.cpp
  platform/pulseaudio_connection.cpp
  platform/pulseaudio_microphone_authorization.cpp
)
target_include_directories(speech_platform_linux PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(speech_platform_linux PRIVATE
  TARNWICK_POCKETSPHINX_MODELDIR="${TARNWICK_POCKETSPHINX_MODELDIR}")
# The main queue comes from the core's side of the tree; the generator
# expression lets this file be read before that target is defined.
target_link_libraries(speech_platform_linux
  PUBLIC $<TARGET_NAME_IF_EXISTS:speech_main_queue> Threads::Threads
  PRIVATE speech_pocketsphinx PkgConfig::LIBPULSE PkgConfig::SAMPLERATE ${CMAKE_DL_LIBS})

# Unit tests of the backends. The recognizer's tests load the installed model.
add_executable(speech_platform_linux_test
  platform/linux_system_version_test.cpp
  platform/pocketsphinx_audio_converter_test.cpp
  platform/pocketsphinx_models_test.cpp
  platform/pocketsphinx_recognizer_test.cpp
  platform/pocketsphinx_request_test.cpp
  platform/posix_current_locale_test.cpp
)
target_compile_definitions(speech_platform_linux_test PRIVATE
  TARNWICK_POCKETSPHINX_MODELDIR="${TARNWICK_POCKETSPHINX_MODELDIR}"
  TARNWICK_POCKETSPHINX_TESTDATA="/usr/share/pocketsphinx/test/data")
target_link_libraries(speech_platform_linux_test PRIVATE
  speech_platform_linux speech_pocketsphinx speech_e2e_support PkgConfig::SAMPLERATE
  GTest::gtest_main)
gtest_discover_tests(speech_platform_linux_test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "speech")

# End-to-end tests against a private sound server and the benchmark.
include(e2e/e2e.cmake OPTIONAL)

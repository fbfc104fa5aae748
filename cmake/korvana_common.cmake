# One interface target carries the language level, warnings and strict Qt defines;
# every Korvana target links it.
add_library(korvana_common INTERFACE)
target_compile_features(korvana_common INTERFACE cxx_std_20)
target_include_directories(korvana_common INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(korvana_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
target_compile_definitions(korvana_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS
  KORVANA_VERSION="${PROJECT_VERSION}")
if(MINGW)
  # GCC 12 warns of overlapping copies inside std::string where -O3 inlines it (a known false
  # report, GCC bug 105329).
  target_compile_options(korvana_common INTERFACE -Wno-restrict)
endif()
if(KORVANA_WERROR)
  target_compile_options(korvana_common INTERFACE -Werror)
endif()
if(KORVANA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVANA_FUZZ needs clang (CXX=clang++)")
  endif()
  # Everything the fuzzers reach is instrumented for coverage and checked by the sanitizers.
  target_compile_options(korvana_common INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  target_link_options(korvana_common INTERFACE -fsanitize=address,undefined)
endif()
if(KORVANA_SANITIZE)
  target_compile_options(korvana_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(korvana_common INTERFACE -fsanitize=address,undefined)
endif()

# libcurl and OpenSSL with what they need, in one of two forms:
#
# - self-contained (the default, used by the tests, the acceptance suite and the release archive):
#   libcurl built by scripts/build-curl from Debian's curl source package with HTTP(S) only, into
#   a cache folder that every build tree shares. An executable with the target property
#   TREVASKO_SELF_CONTAINED (the plugin) links it with Debian's static OpenSSL, zlib and brotli,
#   and then needs only the C library and libgcc_s. Every other program (tests, fuzzers,
#   bench) links the same libcurl with the shared OpenSSL of the system, because cpp-httplib of the
#   test servers brings that one in: one OpenSSL per process.
# - TREVASKO_SYSTEM_LIBS=ON, for distribution packages: the system's shared libcurl and OpenSSL.
#
# Code that calls OpenSSL or libcurl links trevasko::openssl or CURL::libcurl.

option(TREVASKO_SYSTEM_LIBS "Link the system's shared libcurl and OpenSSL instead of the self-contained static build" OFF)

# utf8proc (Debian's libutf8proc-dev) gives the Unicode case mappings of the invariant text rules:
# its static library in the self-contained build, the shared one with TREVASKO_SYSTEM_LIBS. Code
# that needs it links trevasko::utf8proc.
find_path(TREVASKO_UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
if(TREVASKO_SYSTEM_LIBS)
  find_library(TREVASKO_UTF8PROC_LIBRARY NAMES utf8proc REQUIRED)
else()
  find_library(TREVASKO_UTF8PROC_LIBRARY NAMES libutf8proc.a REQUIRED)
endif()
add_library(trevasko::utf8proc INTERFACE IMPORTED)
set_target_properties(trevasko::utf8proc PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${TREVASKO_UTF8PROC_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${TREVASKO_UTF8PROC_LIBRARY}")

find_package(OpenSSL REQUIRED)
add_library(trevasko::openssl INTERFACE IMPORTED)

if(TREVASKO_SYSTEM_LIBS)
  find_package(CURL REQUIRED)
  set_target_properties(trevasko::openssl PROPERTIES INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto")
  return()
endif()

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(default_cache "$ENV{XDG_CACHE_HOME}/notation-trevasko")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(default_cache "$ENV{HOME}/.cache/notation-trevasko")
else()
  set(default_cache "${PROJECT_SOURCE_DIR}/.cache")
endif()
set(TREVASKO_DEPS_CACHE_DIR "${default_cache}" CACHE PATH
    "Folder shared by all build trees that keeps the static libcurl built from Debian's curl source")

execute_process(
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build-curl" "${TREVASKO_DEPS_CACHE_DIR}"
  OUTPUT_VARIABLE curl_prefix
  RESULT_VARIABLE curl_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT curl_result EQUAL 0 OR NOT EXISTS "${curl_prefix}/lib/libcurl.a")
  message(FATAL_ERROR "The static libcurl could not be built (scripts/build-curl). "
                      "Install the build's packages with scripts/install-deps, or configure with -DTREVASKO_SYSTEM_LIBS=ON.")
endif()
# A change of the script's flags configures again, and so builds the libcurl of the new flags.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/build-curl")
file(STRINGS "${curl_prefix}/debian-version" curl_debian_version LIMIT_COUNT 1)
message(STATUS "libcurl: static, Debian source ${curl_debian_version}, in ${curl_prefix}")

find_package(Threads REQUIRED)
foreach(lib ssl crypto z brotlidec brotlicommon)
  find_library(TREVASKO_STATIC_${lib} NAMES lib${lib}.a REQUIRED)
endforeach()
foreach(lib z brotlidec)
  find_library(TREVASKO_SHARED_${lib} NAMES ${lib} REQUIRED)
endforeach()

set(self_contained "$<BOOL:$<TARGET_PROPERTY:TREVASKO_SELF_CONTAINED>>")
set_target_properties(trevasko::openssl PROPERTIES INTERFACE_LINK_LIBRARIES
  "$<IF:${self_contained},${TREVASKO_STATIC_ssl};${TREVASKO_STATIC_crypto};Threads::Threads;${CMAKE_DL_LIBS},OpenSSL::SSL;OpenSSL::Crypto>")

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${curl_prefix}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${curl_prefix}/include"
  INTERFACE_LINK_LIBRARIES
    "trevasko::openssl;$<IF:${self_contained},${TREVASKO_STATIC_z};${TREVASKO_STATIC_brotlidec};${TREVASKO_STATIC_brotlicommon},${TREVASKO_SHARED_z};${TREVASKO_SHARED_brotlidec}>;Threads::Threads")

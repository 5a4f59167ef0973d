# The libraries of the Windows program, all static, from the cache that
# scripts/setup-windows builds: Qt through its own CMake packages, libcurl
# (Schannel), libsodium, OpenSSL's libcrypto and librsync as imported targets
# under the names that pkg-config and CMake give them off Windows.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)

# qtr_static_library(TARGET HEADER ARCHIVE DEFINITION SYSTEM_LIBRARIES...); DEFINITION may be "".
function(qtr_static_library target header archive definition)
  string(MAKE_C_IDENTIFIER "${archive}" id)
  find_path(QTR5800_${id}_INCLUDE_DIR ${header} REQUIRED)
  find_library(QTR5800_${id}_LIBRARY NAMES ${archive} REQUIRED)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${QTR5800_${id}_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "${definition}"
    INTERFACE_LINK_LIBRARIES "${QTR5800_${id}_LIBRARY};${ARGN}")
endfunction()

find_library(QTR5800_ZLIB_LIBRARY NAMES libz.a REQUIRED)
# Schannel, the certificate store and the sockets are Windows' own.
qtr_static_library(PkgConfig::CURL curl/curl.h libcurl.a CURL_STATICLIB
  ${QTR5800_ZLIB_LIBRARY} bcrypt advapi32 crypt32 ws2_32 secur32)
qtr_static_library(PkgConfig::SODIUM sodium.h libsodium.a SODIUM_STATIC advapi32)
qtr_static_library(OpenSSL::Crypto openssl/evp.h libcrypto.a "" ws2_32 crypt32 advapi32 user32)
qtr_static_library(PkgConfig::RSYNC librsync.h librsync.a LIBRSYNC_STATIC_DEFINE)

# windows.h without the old sockets that clash with curl's, and without the
# min and max macros.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)

# Finds what the LibreOffice helper needs to build: cppumaker, the UNO type libraries it reads,
# the UNO headers and the SDK's link libraries. Sets LibreOfficeSdk_FOUND and:
#   LIBREOFFICE_PROGRAM_DIR   the office's program folder (run path, fundamentalrc, soffice)
#   LIBREOFFICE_CPPUMAKER     the header generator
#   LIBREOFFICE_TYPES_RDB     types.rdb and types/offapi.rdb (a list)
#   LIBREOFFICE_INCLUDE_DIR   the UNO C++ headers
#   LIBREOFFICE_SDK_LIB_DIR   libuno_cppu, libuno_cppuhelpergcc3, libuno_sal
# Debian puts everything under /usr/lib/libreoffice; set LIBREOFFICE_ROOT for another place.
set(LIBREOFFICE_ROOT "/usr/lib/libreoffice" CACHE PATH "Install folder of LibreOffice and its SDK")

find_program(LIBREOFFICE_CPPUMAKER cppumaker PATHS "${LIBREOFFICE_ROOT}/sdk/bin" NO_DEFAULT_PATH)
find_path(LIBREOFFICE_INCLUDE_DIR cppuhelper/bootstrap.hxx
          PATHS /usr/include/libreoffice "${LIBREOFFICE_ROOT}/sdk/include" NO_DEFAULT_PATH)
find_path(LIBREOFFICE_SDK_LIB_DIR libuno_cppuhelpergcc3.so
          PATHS "${LIBREOFFICE_ROOT}/sdk/lib" NO_DEFAULT_PATH)
set(LIBREOFFICE_PROGRAM_DIR "${LIBREOFFICE_ROOT}/program")
set(LIBREOFFICE_TYPES_RDB "${LIBREOFFICE_PROGRAM_DIR}/types.rdb" "${LIBREOFFICE_PROGRAM_DIR}/types/offapi.rdb")

set(LibreOfficeSdk_FOUND FALSE)
if(LIBREOFFICE_CPPUMAKER AND LIBREOFFICE_INCLUDE_DIR AND LIBREOFFICE_SDK_LIB_DIR
   AND EXISTS "${LIBREOFFICE_PROGRAM_DIR}/types.rdb"
   AND EXISTS "${LIBREOFFICE_PROGRAM_DIR}/types/offapi.rdb")
  set(LibreOfficeSdk_FOUND TRUE)
endif()

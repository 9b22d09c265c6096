# Outside dependencies, found once for every package.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Xml Test)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL 3 REQUIRED)
find_package(JPEG REQUIRED)
find_package(Boost REQUIRED)

# Debian's SOCI ships neither a CMake package nor a pkg-config file.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
foreach(part core sqlite3 mysql odbc)
  find_library(SOCI_${part}_LIBRARY NAMES soci_${part} REQUIRED)
endforeach()
# Soci::core and Soci::sqlite3 serve every program; Soci::mysql and Soci::odbc only the modules
# that load the client libraries on demand.
add_library(Soci::core INTERFACE IMPORTED)
target_include_directories(Soci::core INTERFACE ${SOCI_INCLUDE_DIR} ${SOCI_INCLUDE_DIR}/soci
                           ${Boost_INCLUDE_DIRS})
target_link_libraries(Soci::core INTERFACE ${SOCI_core_LIBRARY})
add_library(Soci::sqlite3 INTERFACE IMPORTED)
target_link_libraries(Soci::sqlite3 INTERFACE Soci::core ${SOCI_sqlite3_LIBRARY} PkgConfig::SQLITE3)
add_library(Soci::mysql INTERFACE IMPORTED)
target_link_libraries(Soci::mysql INTERFACE Soci::core ${SOCI_mysql_LIBRARY} PkgConfig::MARIADB)
add_library(Soci::odbc INTERFACE IMPORTED)
target_link_libraries(Soci::odbc INTERFACE Soci::core ${SOCI_odbc_LIBRARY})

# Bad-block framework and scheme sources.
#
# The registry's order is the order of the rows of bbm/SchemeList.cpp, not
# the order of these files: any scheme file can go here, in any order.
#
# Use:  include(${CMAKE_CURRENT_SOURCE_DIR}/bbm/Schemes.cmake)
#       add_library(nandalg OBJECT ... ${NANDALG_BBM_FRAMEWORK_SOURCES} ${NANDALG_SCHEME_SOURCES} ...)

file(GLOB NANDALG_BBM_FRAMEWORK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
file(GLOB NANDALG_SCHEME_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/schemes/*.cpp)

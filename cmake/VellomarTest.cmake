# vellomar_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2] [TIMEOUT seconds]
#                   [APPLICATION Core|Widgets])
# One GoogleTest executable; its cases are discovered by CTest one by one. Every test program
# links the one test-support library (tests/support, FixtureTree). TIMEOUT is each case's time
# limit, so that a case that hangs fails instead of holding up the whole run. APPLICATION
# gives the program one QCoreApplication or one offscreen QApplication for all its cases.
find_package(GTest REQUIRED)
include(GoogleTest)

function(vellomar_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;APPLICATION" "SOURCES;LIBS;LABELS" ${ARGN})
  set(sources ${T_SOURCES})
  if(T_APPLICATION STREQUAL "Core")
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/support/CoreApplication.cpp)
  elseif(T_APPLICATION STREQUAL "Widgets")
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/support/WidgetsApplication.cpp)
  elseif(T_APPLICATION)
    message(FATAL_ERROR "vellomar_add_test(${name}): APPLICATION is Core or Widgets, not ${T_APPLICATION}")
  endif()
  set(properties LABELS "${T_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vellomar_test_support GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

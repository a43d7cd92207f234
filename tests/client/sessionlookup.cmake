# The client library's session lookup against logind's files as fixtures, in a private mount namespace
# (needs root; skipped otherwise). Included from tests/CMakeLists.txt.
tp_add_qtest(test_sessionlookup SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_sessionlookup.cpp" LIBS tp_sessionlookup)

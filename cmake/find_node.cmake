# Finds the Node.js 20 or newer and the npm that build the JupyterLab extension (FL_NODE, FL_NPM),
# or stops the build with one sentence that says what to install. Included by labextension.cmake;
# `cmake -P cmake/find_node.cmake` runs the same check alone.
#
# A node or npm is taken only once it has run and told its version: a file on PATH that cannot
# run (a broken link, a program for another machine, a wrapper whose target is gone) or a
# Node.js too old for the build failed later, in npm, with its own error.

# A node or npm that cannot be run is not there.
if(POLICY CMP0109)
  cmake_policy(SET CMP0109 NEW)
endif()
find_program(FL_NODE node)
find_program(FL_NPM npm)

set(FL_NODE_FAULT "")
if(NOT FL_NODE OR NOT FL_NPM)
  set(FL_NODE_FAULT "which are not on PATH here")
else()
  execute_process(COMMAND ${FL_NODE} --version RESULT_VARIABLE FL_NODE_RESULT OUTPUT_VARIABLE FL_NODE_VERSION
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 60)
  execute_process(COMMAND ${FL_NPM} --version RESULT_VARIABLE FL_NPM_RESULT OUTPUT_VARIABLE FL_NPM_VERSION
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 60)
  if(NOT FL_NODE_RESULT STREQUAL "0")
    set(FL_NODE_FAULT "and the node on PATH here (${FL_NODE}) does not run")
  elseif(NOT FL_NODE_VERSION MATCHES "^v([0-9]+)\\.")
    set(FL_NODE_FAULT "and the node on PATH here (${FL_NODE}) gives no version")
  elseif(CMAKE_MATCH_1 LESS 20)
    set(FL_NODE_FAULT "and the node on PATH here (${FL_NODE}) is Node.js ${FL_NODE_VERSION}")
  elseif(NOT FL_NPM_RESULT STREQUAL "0" OR FL_NPM_VERSION STREQUAL "")
    set(FL_NODE_FAULT "and the npm on PATH here (${FL_NPM}) does not run")
  endif()
endif()
if(FL_NODE_FAULT)
  message(FATAL_ERROR "frameloom's JupyterLab extension is built from js/ with Node.js 20 or newer and npm, "
    "${FL_NODE_FAULT}: install Node.js 20 or newer with npm, or install frameloom from its sdist or a wheel, "
    "which carry the extension built.")
endif()

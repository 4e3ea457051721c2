# Builds the JupyterLab extension from js/ for a wheel made in a clone where `make labextension`
# did not run, and points FL_LABEXT_BUILT at it. It is built in the build folder, from a copy of
# js/: the clone gets no node_modules (some 400 MB) and no built files. npm installs what
# js/package-lock.json locks; the extension's bundle is made by JupyterLab's builder, run through
# the JupyterLab Python package that pyproject.toml adds to a clone's build requirements (it
# holds the JupyterLab core's package data that the builder reads).

include(${CMAKE_CURRENT_LIST_DIR}/find_node.cmake)

set(FL_JS_COPY ${CMAKE_CURRENT_BINARY_DIR}/labextension-build)
file(REMOVE_RECURSE ${FL_JS_COPY}/js/src ${FL_JS_COPY}/js/style)
file(COPY ${PROJECT_SOURCE_DIR}/js DESTINATION ${FL_JS_COPY}
  PATTERN node_modules EXCLUDE
  PATTERN lib EXCLUDE
  PATTERN tsconfig.tsbuildinfo EXCLUDE)
# The widgets' version, which js/scripts/version.mjs reads from the package.
file(COPY ${FL_PACKAGE_DIR}/__init__.py DESTINATION ${FL_JS_COPY}/python/frameloom)

# Its output folder, as js/package.json names it relative to js/.
set(FL_LABEXT_BUILT ${FL_JS_COPY}/python/frameloom/labextension)
add_custom_command(
  OUTPUT ${FL_LABEXT_BUILT}/package.json
  COMMAND ${FL_NPM} ci --no-audit --no-fund
  COMMAND ${FL_NPM} run build:lib
  COMMAND ${Python_EXECUTABLE} -m jupyterlab.labextensions build .
  WORKING_DIRECTORY ${FL_JS_COPY}/js
  COMMENT "Building the JupyterLab extension from js/ with npm"
  VERBATIM)
add_custom_target(frameloom_labextension ALL DEPENDS ${FL_LABEXT_BUILT}/package.json)

# Writes the header that names the source revision the client is built from: the checkout's
# commit, or 40 zeros outside a git checkout. The header is replaced only when the revision
# changed, so a rerun over the same revision recompiles nothing.
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -P build_commit.cmake
set(commit "0000000000000000000000000000000000000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    string(LENGTH "${head}" length)
    if(length EQUAL 40)
      set(commit "${head}")
    endif()
  endif()
endif()
file(WRITE "${OUTPUT}.new"
  "#pragma once\n"
  "// Generated at build time: the source revision of this build.\n"
  "#include <string_view>\n"
  "namespace tamarack::client {\n"
  "inline constexpr std::string_view kBuildCommit = \"${commit}\";\n"
  "}  // namespace tamarack::client\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

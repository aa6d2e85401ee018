# Fails unless the dynamic symbols the library defines are exactly the C
# entry points and the functions of the handle API (those HANDLE_HEADER
# declares with GLH_API), each at the version node GLHREADER_1 (nm shows
# NAME@@NODE), and that node.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(expected
  add_procedure_filter add_rule_filter init_glh_reading_for_file init_glh_reading_next_file
  read_rule read_violation reset_glh_reading set_file_filter set_class_filter set_namespace_filter
  read_first_model read_next_model get_model_at_analysis get_level_descriptions_for_model
  get_level_descriptions_for_analysis_model get_violation_level_for_model
  get_violation_level_for_analysis_model is_violation_in_model is_violation_in_analysis_model)
file(READ ${HANDLE_HEADER} handle_header)
string(REGEX MATCHALL "GLH_API [^(;]*[ *]glh_[a-z_]+\\(" declarations "${handle_header}")
if(NOT declarations)
  message(FATAL_ERROR "no GLH_API declarations in ${HANDLE_HEADER}")
endif()
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "glh_[a-z_]+\\($" name "${declaration}")
  string(REPLACE "(" "" name "${name}")
  list(APPEND expected ${name})
endforeach()
list(TRANSFORM expected APPEND "@@GLHREADER_1")
list(APPEND expected GLHREADER_1)
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()

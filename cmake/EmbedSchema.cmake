# Writes OUTPUT, a C++ source holding the text of every ".table" file of FOLDER (the schema
# catalogue, data/schema) by file name in name order, for qelv/wisterly/schemacatalogue.h.
# Run as a script: cmake -DFOLDER=... -DOUTPUT=... -P EmbedSchema.cmake
file(GLOB tables "${FOLDER}/*.table")
list(SORT tables)
set(rows "")
list(LENGTH tables count)
foreach(table IN LISTS tables)
  file(READ "${table}" text)
  get_filename_component(name "${table}" NAME)
  string(APPEND rows "    {\"${name}\", R\"qelvtable(${text})qelvtable\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the schema catalogue by cmake/EmbedSchema.cmake; do not edit.

#include <cstddef>
#include <string_view>
#include <utility>

namespace qelv::wisterly::Internal {

extern const std::pair<std::string_view, std::string_view> kSchemaTables[];
extern const std::size_t kSchemaTableCount;

const std::pair<std::string_view, std::string_view> kSchemaTables[] = {
${rows}};
const std::size_t kSchemaTableCount = ${count};

} // namespace qelv::wisterly::Internal
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

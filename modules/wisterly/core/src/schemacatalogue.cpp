#include "qelv/wisterly/schemacatalogue.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qelv::wisterly {

namespace Internal {
// schema_tables.cpp, written by cmake/EmbedSchema.cmake: file name and text of each table.
extern const std::pair<std::string_view, std::string_view> kSchemaTables[];
extern const std::size_t kSchemaTableCount;
} // namespace Internal

const conduit::Catalogue &builtInCatalogue()
{
    static const conduit::Catalogue catalogue = [] {
        conduit::Catalogue c;
        for (std::size_t i = 0; i < Internal::kSchemaTableCount; ++i) {
            const auto &[name, text] = Internal::kSchemaTables[i];
            c.addText(std::string(text), std::string(name));
        }
        return c;
    }();
    return catalogue;
}

} // namespace qelv::wisterly

// The content type each embedded web file is served with, by the end of its name.
#pragma once

#include <string_view>

namespace tovarin::gen {

// The type for a file of the web content source by the end of its name (case matters);
// application/octet-stream for a name the table does not know.
std::string_view content_type_of(std::string_view name);

}  // namespace tovarin::gen

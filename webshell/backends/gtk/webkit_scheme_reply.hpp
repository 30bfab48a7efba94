// Finishing a custom-scheme request with a complete HTTP-like response.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace webshell::gtk {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The body is moved into the response stream; headers are added as given.
void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                    std::vector<std::uint8_t> body, const Headers& headers = {});

}  // namespace webshell::gtk

// The origin the shell serves its embedded content under, and the exact test for it.
#pragma once

#include <string>
#include <string_view>

namespace webshell {

class Origin;

// The origin under which the shell serves its asset table, named by the application.
// Only this exact scheme and host count as local: no user information, no port, and
// look-alike hosts are remote. Both are given in lower case.
struct LocalOrigin {
    std::string scheme;  // without the colon
    std::string host;

    // "scheme://host", the form an engine reports as a caller's origin.
    std::string serialize() const { return scheme + "://" + host; }
    // Whether `origin` is this one: same scheme and host, no port. An opaque one is not.
    bool contains(const Origin& origin) const;
    // The same for the origin of `url` (an origin or any address, read by Origin::parse).
    bool contains(std::string_view url) const;
};

}  // namespace webshell

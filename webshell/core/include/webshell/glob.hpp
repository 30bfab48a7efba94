// Shell-style wildcard matching, as scope patterns use it.
#pragma once

#include <string_view>

namespace webshell {

// Shell-style pattern match over the whole text: '*' any run, '?' one byte,
// "[abc]" / "[!abc]" / "[a-z]" a set. A pattern without these matches only itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace webshell

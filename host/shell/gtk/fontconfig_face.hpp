#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::gtk {

// The face fontconfig gives a family, as fc-match finds it (the configuration's substitutions,
// then the best match): "<file>:<index>"; nothing when it finds none.
std::optional<std::string> fontconfig_face(std::string_view family);

}  // namespace shell::gtk

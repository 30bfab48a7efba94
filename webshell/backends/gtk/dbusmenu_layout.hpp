// A tray menu as the com.canonical.dbusmenu protocol describes it: numbered items with their properties.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webshell/backend.hpp"

namespace webshell::gtk {

using DbusMenuValue = std::variant<bool, std::int32_t, std::string>;
using DbusMenuProperties = std::map<std::string, DbusMenuValue>;  // by name

struct DbusMenuItem {
    std::int32_t id = 0;
    std::string item_id;  // the menu description's id; empty for separators
    DbusMenuProperties properties;
};

// The root (id 0) and its items in menu order. Items are numbered from `first_id` on, so
// that a rebuilt menu never reuses the number of an item a host may still show.
struct DbusMenuLayout {
    std::uint32_t revision = 0;
    std::vector<DbusMenuItem> items;

    DbusMenuProperties root_properties() const;
    const DbusMenuItem* find(std::int32_t id) const;  // not the root
    // The description's id of the item a "clicked" event on `id` selects, if any: only an
    // enabled item that is no separator is chosen.
    std::optional<std::string> clicked(std::int32_t id) const;
};

DbusMenuLayout dbusmenu_layout(const MenuSpec& menu, std::uint32_t revision, std::int32_t first_id);

// The protocol reads "_" as the access-key mark; our labels are plain text, shown as
// written (as the native menu shows them).
std::string dbusmenu_label(std::string_view plain);

}  // namespace webshell::gtk

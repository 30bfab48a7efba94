// A tray menu as the com.canonical.dbusmenu protocol describes it: numbered items with their properties.
#include "dbusmenu_layout.hpp"

namespace webshell::gtk {

DbusMenuProperties DbusMenuLayout::root_properties() const { return {{"children-display", std::string("submenu")}}; }

const DbusMenuItem* DbusMenuLayout::find(std::int32_t id) const {
    // The result points into items, so it holds only until that list changes.
    for (const auto& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

std::optional<std::string> DbusMenuLayout::clicked(std::int32_t id) const {
    const DbusMenuItem* item = find(id);
    // Separators have an empty item_id, so a click on one selects nothing, just like an unknown
    // number.
    if (!item || item->item_id.empty()) return std::nullopt;
    auto enabled = item->properties.find("enabled");
    // A missing property counts as enabled. The value must be a bool, as dbusmenu_layout writes
    // it, since std::get throws on another type.
    if (enabled != item->properties.end() && !std::get<bool>(enabled->second)) return std::nullopt;
    return item->item_id;
}

DbusMenuLayout dbusmenu_layout(const MenuSpec& menu, std::uint32_t revision, std::int32_t first_id) {
    DbusMenuLayout layout;
    layout.revision = revision;
    std::int32_t next = first_id;
    for (const auto& entry : menu.items) {
        DbusMenuItem item;
        // Separators use up numbers too: from first_id 5, three entries get 5, 6 and 7, so a
        // rebuilt menu has to start at 8 or later to keep its numbers new.
        item.id = next++;
        if (entry.separator) {
            item.properties = {{"type", std::string("separator")}, {"visible", true}};
        } else {
            item.item_id = entry.id;
            // Defaults are written out too: not every host applies the protocol's.
            item.properties = {{"label", dbusmenu_label(entry.label)}, {"enabled", entry.enabled}, {"visible", true}};
        }
        layout.items.push_back(std::move(item));
    }
    return layout;
}

std::string dbusmenu_label(std::string_view plain) {
    std::string out;
    out.reserve(plain.size());
    for (char c : plain) {
        out += c;
        // Doubling the mark makes the host show it as a plain character: "save_as" is sent as
        // "save__as".
        if (c == '_') out += '_';
    }
    return out;
}

}  // namespace webshell::gtk

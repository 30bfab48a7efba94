// The tray's StatusNotifierItem form: pixmap bytes, the exported menu's items, and the choice of form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbusmenu_layout.hpp"
#include "sni_pixmap.hpp"
#include "tray_form.hpp"

namespace {

using namespace webshell;
using namespace webshell::gtk;

// The alpha byte moves from the end of each pixel to its front: ff 80 10 ff becomes ff ff 80 10,
// and 00 20 f0 7f becomes 7f 00 20 f0. With premultiplied colours the blue f0 would have dropped
// to about half.
TEST(SniPixmap, EachRgbaPixelBecomesArgbInNetworkByteOrder) {
    // 2 x 1: an opaque orange and a half-transparent blue; straight alpha stays straight.
    const std::vector<std::uint8_t> rgba{0xff, 0x80, 0x10, 0xff, 0x00, 0x20, 0xf0, 0x7f};
    auto pixmap = sni_pixmap_from(Image::owned(2, 1, rgba));
    ASSERT_TRUE(pixmap) << pixmap.error().message;
    EXPECT_EQ(pixmap->width, 2);
    EXPECT_EQ(pixmap->height, 1);
    EXPECT_EQ(pixmap->argb, (std::vector<std::uint8_t>{0xff, 0xff, 0x80, 0x10, 0x7f, 0x00, 0x20, 0xf0}));
}

// A one-pixel-wide image makes a flipped row order visible: 1 2 3 4 must come out first, as 4 1 2
// 3.
TEST(SniPixmap, RowsKeepTheirOrder) {
    // 1 x 2: the top pixel first.
    auto pixmap = sni_pixmap_from(Image::owned(1, 2, {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->argb, (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
}

TEST(SniPixmap, RefusesImagesThatCannotBeSent) {
    struct Case {
        const char* what;
        Image image;
    };
    // The byte count must be exactly width x height x 4. A 2 x 2 image needs 16 bytes and gets 12;
    // a 1 x 1 image needs 4 and gets 8. Both are refused, neither padded nor cut.
    const Case cases[] = {
        {"empty", Image()},
        {"pixels short of the size", Image::owned(2, 2, std::vector<std::uint8_t>(12))},
        {"pixels beyond the size", Image::owned(1, 1, std::vector<std::uint8_t>(8))},
        {"zero width", Image::owned(0, 1, std::vector<std::uint8_t>(4))},
    };
    for (const auto& c : cases) EXPECT_FALSE(sni_pixmap_from(c.image)) << c.what;
}

// In each entry the third value says whether the item is enabled and the last whether it is a
// separator. The list has one separator and one disabled item, so the tests below cover both kinds
// that a click must not select.
MenuSpec tray_menu() {
    MenuSpec menu{"menu-1", {}};
    menu.items.push_back({"show_hide", "표시 / 숨김", true, std::nullopt, false});
    menu.items.push_back({"toggle_aot", "항상 맨 위 (On/Off)", true, std::nullopt, false});
    menu.items.push_back({"separator-2", "", true, std::nullopt, true});
    menu.items.push_back({"quit", "종료", true, std::nullopt, false});
    menu.items.push_back({"later", "나중에", false, std::nullopt, false});
    return menu;
}

TEST(DbusMenuLayout, ItemsAreNumberedInMenuOrderWithTheirLabelsAndStates) {
    // The second argument is the revision, the third the id of the first item. The separator takes
    // a number as well, so "quit" after it gets 13.
    auto layout = dbusmenu_layout(tray_menu(), 7, 10);
    EXPECT_EQ(layout.revision, 7u);
    ASSERT_EQ(layout.items.size(), 5u);
    const std::vector<std::int32_t> ids{10, 11, 12, 13, 14};
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(layout.items[i].id, ids[i]);

    // The whole property set is compared, so an unexpected extra property fails the test too. The
    // separator further down has neither a label nor an enabled state.
    const DbusMenuProperties show_hide{{"label", std::string("표시 / 숨김")}, {"enabled", true}, {"visible", true}};
    EXPECT_EQ(layout.items[0].properties, show_hide);
    EXPECT_EQ(layout.items[1].properties.at("label"), DbusMenuValue(std::string("항상 맨 위 (On/Off)")));
    // A plain item: no toggle type, so no host draws a check mark the menu does not have.
    EXPECT_FALSE(layout.items[1].properties.contains("toggle-type"));
    EXPECT_FALSE(layout.items[1].properties.contains("toggle-state"));
    const DbusMenuProperties separator{{"type", std::string("separator")}, {"visible", true}};
    EXPECT_EQ(layout.items[2].properties, separator);
    EXPECT_EQ(layout.items[4].properties.at("enabled"), DbusMenuValue(false));
    EXPECT_EQ(layout.root_properties().at("children-display"), DbusMenuValue(std::string("submenu")));
}

TEST(DbusMenuLayout, AClickSelectsOnlyAnEnabledCommandItem) {
    // Numbering starts at 1 here, so the five items are 1 to 5. Id 0 stands for the menu's root,
    // while 6 and -1 belong to no item and must select nothing rather than fail.
    auto layout = dbusmenu_layout(tray_menu(), 1, 1);
    struct Case {
        std::int32_t id;
        std::optional<std::string> selects;
    };
    const Case cases[] = {
        {1, "show_hide"}, {2, "toggle_aot"}, {3, std::nullopt} /* separator */, {4, "quit"},
        {5, std::nullopt} /* disabled */, {0, std::nullopt} /* the root */, {6, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(layout.clicked(c.id), c.selects) << c.id;
}

// In a DBusMenu label a single underscore marks the next character as the access key, and a
// doubled one shows as a plain underscore. Each one is therefore doubled: "a_b" becomes "a__b",
// and two become four.
TEST(DbusMenuLayout, UnderscoresShowAsWritten) {
    EXPECT_EQ(dbusmenu_label("a_b"), "a__b");
    EXPECT_EQ(dbusmenu_label("__"), "____");
    EXPECT_EQ(dbusmenu_label("종료"), "종료");
    EXPECT_EQ(dbusmenu_label(""), "");
}

TEST(TrayForm, AStatusNotifierItemOnlyWhereAHostShowsIt) {
    struct Case {
        const char* what;
        StatusNotifierHosts hosts;
        bool item_failed;
        TrayForm expected;
    };
    // The four host flags mean, in order: a session bus exists, it has answered, a watcher is
    // present, and a host is present. Each of the first five rows turns on one more. Undecided is
    // expected only while a bus exists but has not answered; the last row repeats the full set
    // with a failed item, which falls back to XEmbed.
    const Case cases[] = {
        {"no session bus", {false, false, false, false}, false, TrayForm::XEmbed},
        {"bus not answered yet", {true, false, false, false}, false, TrayForm::Undecided},
        {"no watcher", {true, true, false, false}, false, TrayForm::XEmbed},
        {"watcher without a host", {true, true, true, false}, false, TrayForm::XEmbed},
        {"watcher with a host", {true, true, true, true}, false, TrayForm::StatusNotifier},
        {"registration refused", {true, true, true, true}, true, TrayForm::XEmbed},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_tray_form(c.hosts, c.item_failed), c.expected) << c.what;
}

}  // namespace

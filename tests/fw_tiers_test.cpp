// The tier table and the built-in tier document: tier names, and a document
// the game's XML reader takes, with each tier's tags as the tiers add them.
#include "fw_tiers.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <regex>
#include <string>
#include <vector>

namespace {

using fps::kBuiltinTierDocument;

// The whole name must match: no prefix, no trimming of spaces. The last case passes its length
// explicitly so that the NUL stays in the view. Built from the pointer alone, the view would end
// after five characters and match ULTRA.
TEST(FwTiers, NamesMatchWithoutRegardToCase) {
    quorl::test::install_test_host();
    struct Case {
        std::string_view text;
        std::optional<uint32_t> index;
    } cases[] = {
        {"ULTRA", 0}, {"high", 1}, {"Medium", 2}, {"lOw", 3}, {"POTATO", 4},
        {"", std::nullopt}, {"potatoes", std::nullopt}, {" LOW", std::nullopt}, {std::string_view("ULTRA\0", 6), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fps::tier_from_name(c.text), c.index) << c.text;
    // The table has five tiers, 0 to 4. An index beyond it must still give a name instead of
    // reading outside the table.
    EXPECT_EQ(fps::tier_name(7), "POTATO") << "past the table reads as the lightest";
}

// Returns the child names in document order. The default parse flags create no nodes for XML
// comments, so comments between the tags do not show up in the list.
std::vector<std::string> tags_of(rapidxml::xml_node<>* modifier) {
    std::vector<std::string> out;
    for (auto* tag = modifier->first_node(); tag != nullptr; tag = tag->next_sibling()) out.push_back(tag->name());
    return out;
}

TEST(FwTiers, BuiltinDocumentHoldsOneModifierPerLighterTier) {
    std::string text(kBuiltinTierDocument);
    // With a start position of 0, rfind can match just at the beginning, which makes this a prefix
    // check.
    ASSERT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<!--", 0), 0u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("Quorl FPS Framework: quality tiers as timecycle modifiers (the game's own format)."),
              std::string::npos);
    EXPECT_NE(text.find("unknown tags are silently ignored by the game."), std::string::npos);
    EXPECT_NE(text.find("mods\\quorl_fps\\perf.xml"), std::string::npos);

    // Modifier elements two spaces in, their tags four, each tag two numbers
    // with six decimals.
    std::regex modifier_line(R"(  <modifier name="quorl_fps_[a-z]+" description="" groupApplyTag="final" localApplyIndex="0" userFlags="0">)");
    // The back-reference \1 requires the closing tag to repeat the opening one. The numbers allow
    // no sign, so a negative value would fail.
    std::regex tag_line(R"(    <([a-z0-9_]+)>[0-9]+\.[0-9]{6} [0-9]+\.[0-9]{6}</\1>)");
    size_t modifiers = 0, tags = 0;
    size_t start = 0;
    while (start < text.size()) {
        // Relies on the final newline checked above: each search then finds a line end, and start
        // finishes exactly at the size of the text.
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find("<modifier ") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, modifier_line)) << line;
            ++modifiers;
        } else if (line.rfind("    <", 0) == 0) {
            EXPECT_TRUE(std::regex_match(line, tag_line)) << line;
            ++tags;
        }
    }
    EXPECT_EQ(modifiers, 4u);
    // A tag line with the wrong indentation is not counted, so it shows up here as a total below
    // 54.
    EXPECT_EQ(tags, 5u + 14u + 17u + 18u);

    rapidxml::xml_document<> doc;
    // The parser works in place: it needs a writable buffer that ends in NUL, and the document's
    // names and values point into it. The buffer must therefore stay alive and unchanged while doc
    // is in use.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    doc.parse<rapidxml::parse_default>(buf.data());
    rapidxml::xml_node<>* root = doc.first_node();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name(), "timecycle_modifier_data");
    EXPECT_STREQ(root->first_attribute("version")->value(), "1.000000");

    struct Want {
        const char* name;
        size_t tags;
        const char* last_tag;
    } want[] = {
        {"quorl_fps_high", 5, "lens_dist_cube_coeff"},
        {"quorl_fps_medium", 14, "postfx_ptfx_dof"},
        {"quorl_fps_low", 17, "postfx_vignette_bloom_intensity"},
        {"quorl_fps_potato", 18, "postfx_local_exposure_enabled"},
    };
    std::vector<std::string> before;
    size_t i = 0;
    for (auto* m = root->first_node("modifier"); m != nullptr; m = m->next_sibling("modifier"), ++i) {
        // Guards the index into want before the lines below use it.
        ASSERT_LT(i, 4u);
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(std::string(m->first_attribute()->name()), "name");
        EXPECT_STREQ(m->first_attribute("name")->value(), want[i].name);
        // Shifted by one, because entry 0 is ULTRA, which has no modifier.
        EXPECT_EQ(*fps::kTiers[i + 1].modifier, want[i].name) << "the tier table names the same modifier";
        std::vector<std::string> t = tags_of(m);
        // Must stop on a mismatch: the comparison with the previous tier below reads as many tags
        // from t as that tier had. The expected sizes rise (5, 14, 17, 18), so a matching size is
        // long enough.
        ASSERT_EQ(t.size(), want[i].tags);
        EXPECT_EQ(t.back(), want[i].last_tag);
        // Every tier repeats the tags of the tier before it, in order.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), t.begin()));
        before = t;
    }
    // The loop by itself would also pass with fewer modifiers than four.
    EXPECT_EQ(i, 4u);

    // The values that are not zero.
    EXPECT_NE(text.find("<postfx_dof_override_fnumber_blend>1.000000 0.000000<"), std::string::npos);
    EXPECT_NE(text.find("<postfx_dof_fnumber>64.000000 0.000000<"), std::string::npos);
    EXPECT_NE(text.find("<postfx_dof_max_plane_end_dist>10000.000000 0.000000<"), std::string::npos);
}

}  // namespace

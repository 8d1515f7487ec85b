// The command table holds together: one entry per id and key, one place per
// menu slot, and remembered choices read back only as the program writes them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "shell/Commands.h"

namespace {

TEST(CommandTable, IdsKeysAndMenuPlacesAreEachTakenOnce) {
    std::set<int> ids, contexts;
    std::set<std::string> keys, settings;
    std::set<std::pair<Popup, int>> places;
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(ids.insert(c.id).second);
        for (std::string_view rest = c.keys; !rest.empty();) {
            const size_t end = rest.find("; ");
            EXPECT_TRUE(keys.insert(std::string(rest.substr(0, end))).second) << c.keys;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        }
        if (c.main.popup != Popup::None) {
            EXPECT_TRUE(places.insert({c.main.popup, c.main.slot}).second);
        }
        if (c.context != 0) {
            EXPECT_TRUE(contexts.insert(c.context).second);
        }
        // An item has its translation; a check mark or a setting needs a handler.
        EXPECT_EQ(c.text == nullptr, c.english == nullptr);
        if (c.checked != nullptr || c.remembered.key != nullptr) {
            EXPECT_NE(c.run, nullptr);
        }
        if (c.remembered.key != nullptr) {
            EXPECT_TRUE(settings.insert(c.remembered.key).second);
            EXPECT_TRUE(c.remembered.get != nullptr && c.remembered.set != nullptr);
            // What an absent value reads as is one the program could have written.
            const Remembered& r = c.remembered;
            const std::string fallback = r.form == Remembered::Form::Flag ? (r.fallback != 0 ? "true" : "false")
                                                                          : std::to_string(r.fallback);
            EXPECT_EQ(ReadRemembered(r, fallback), r.fallback) << r.key;
        }
    }
    // The context items run 1, 2, 3... with no gap.
    ASSERT_FALSE(contexts.empty());
    EXPECT_EQ(*contexts.rbegin(), static_cast<int>(contexts.size()));
    EXPECT_EQ(FindCommand(ID_LINE_ART_COLOUR)->id, 32814);
    EXPECT_EQ(FindCommand(0), nullptr);
}

TEST(CommandTable, ARememberedValueIsTakenOnlyAsTheProgramWritesIt) {
    const Remembered flag{.key = "f", .form = Remembered::Form::Flag};
    const Remembered whole{.key = "w", .form = Remembered::Form::Whole, .lo = 0, .hi = 2};
    const Remembered oneOf{.key = "o", .form = Remembered::Form::OneOf, .values = {4, 8, 16}};
    struct Case {
        const Remembered* r;
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {&flag, "true", 1},
        {&flag, "false", 0},
        {&flag, "TRUE", {}},
        {&flag, "1", {}},
        {&flag, "", {}},
        {&whole, "2", 2},
        {&whole, "0", 0},
        {&whole, "3", {}},
        {&whole, "-0", {}},
        {&whole, "+1", {}},
        {&whole, "01", {}},
        {&whole, " 1", {}},
        {&whole, "1x", {}},
        {&oneOf, "16", 16},
        {&oneOf, "08", {}},
        {&oneOf, "5", {}},
        {&oneOf, "8.0", {}},
        {&oneOf, "", {}},
        {&whole, "99999999999", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadRemembered(*c.r, c.text), c.value) << c.r->key << " = '" << c.text << "'";
    }
}

}  // namespace

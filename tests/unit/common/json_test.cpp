/*
 * Checks the text that encode_json makes of a value: the form of numbers, the order and spacing of
 * objects, and the handling of broken UTF-8.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lorvane {
namespace {

TEST(JsonEncoding, NumbersFollowTheHouseRule) {
    // Doubles keep a fraction, so 16.0 is not shortened to 16. NaN and the infinities, which JSON
    // cannot write, become null.
    const struct {
        Json value;
        const char* text;
    } cases[] = {
        {16.0, "16.0"},
        {0.0, "0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {3.696, "3.696"},
        {1e300, "1e+300"},
        {-15.0, "-15.0"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::uint64_t{18446744073709551615u}, "18446744073709551615"},
        {std::uint32_t{730}, "730"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_json(c.value).value(), c.text);
    }
}

TEST(JsonEncoding, ObjectsKeepInsertionOrderAndAreCompact) {
    Json record;
    record["process_name"] = "cs2.exe";
    record["pid"] = 5120;
    record["game_name"] = optional_json(std::optional<std::string>{});
    record["app_id"] = optional_json(std::optional<std::uint32_t>{730});
    record["source"] = "steam";
    EXPECT_EQ(encode_json(record).value(),
              R"({"process_name":"cs2.exe","pid":5120,"game_name":null,"app_id":730,"source":"steam"})");
}

TEST(JsonEncoding, TextThatIsNotUtf8IsShownWithReplacementCharacters) {
    // The byte FF is never valid, and C3 needs a continuation byte that "(" is not. Each gives one
    // replacement character, and "(" is kept.
    const auto encoded = encode_json(Json{{"name", "bad\xFF\xC3(ok"}});
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, "{\"name\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD(ok\"}");
}

} // namespace
} // namespace lorvane

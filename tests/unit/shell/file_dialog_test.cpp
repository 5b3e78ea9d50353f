// What the page may ask of a file dialog: titles, a suggested name and filters
// are checked before any dialog opens, and a path goes back only as UTF-8.
#include "shell/file_dialog.hpp"

#include <gtest/gtest.h>

namespace lorvane::shell {
namespace {

TEST(FileDialog, ArgumentsAreCheckedBeforeADialogOpens) {
    const auto open = parse_file_dialog(
        Json::parse(R"({"title":"导入采集文件","filters":[{"name":"采集文件","extensions":["csv","JSON","txt"]}]})"),
        false);
    // Stops the test on a refusal, since the lines below read through the result; the parser's own
    // error is printed.
    ASSERT_TRUE(open) << open.error();
    EXPECT_FALSE(open->save);
    EXPECT_EQ(open->title, "导入采集文件");
    ASSERT_EQ(open->filters.size(), 1U);
    // Extensions keep their order and letter case: "JSON" is not lowered.
    EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"csv", "JSON", "txt"}));
    const auto save = parse_file_dialog(Json::parse(R"({"file_name":"lorvane-卡片 1.png"})"), true);
    ASSERT_TRUE(save) << save.error();
    EXPECT_EQ(save->file_name, "lorvane-卡片 1.png");
    EXPECT_TRUE(save->filters.empty());

    // `save` picks the kind of dialog and `named` is text the error must contain. A suggested name
    // is refused outright for an open dialog; for a save dialog it must be a plain file name,
    // without folders.
    const struct {
        const char* args;
        bool save;
        const char* named;
    } refused[] = {
        {"[]", false, "expected an object"},
        {R"({"title":7})", false, "`title`"},
        {R"({"file_name":"a.csv"})", false, "only a save dialog"},
        {R"({"file_name":"../a.csv"})", true, "`file_name`"},
        {R"({"file_name":"C:\\a.csv"})", true, "`file_name`"},
        {R"({"file_name":".."})", true, "`file_name`"},
        {R"({"file_name":""})", true, "`file_name`"},
        {R"({"file_name":"a\nb"})", true, "`file_name`"},
        // An extension becomes a pattern: nothing but letters and digits.
        {R"({"filters":[{"name":"x","extensions":["*"]}]})", false, "`filters`"},
        {R"({"filters":[{"name":"x","extensions":["csv;*.exe"]}]})", false, "`filters`"},
        {R"({"filters":[{"name":"x","extensions":[]}]})", false, "`filters`"},
        {R"({"filters":[{"name":"x"}]})", false, "`filters`"},
        {R"({"filters":{"name":"x","extensions":["csv"]}})", false, "`filters`"},
    };
    for (const auto& c : refused) {
        const auto parsed = parse_file_dialog(Json::parse(c.args), c.save);
        ASSERT_FALSE(parsed) << c.args;
        EXPECT_NE(parsed.error().find(c.named), std::string::npos) << parsed.error();
        // The error also names the command that was called, so the page's author can tell which
        // call was refused.
        EXPECT_NE(parsed.error().find(c.save ? "plugin:dialog|save" : "plugin:dialog|open"), std::string::npos);
    }
    // Lengths are bounded too: a title of 201 characters and a file name of 256 are both refused.
    EXPECT_FALSE(parse_file_dialog(Json{{"title", std::string(201, 'x')}}, false));
    EXPECT_FALSE(parse_file_dialog(Json{{"file_name", std::string(256, 'x')}}, true));
}

// The dialog's own loop answers the page meanwhile: a second call, of either
// kind, is refused while one is open, and bad arguments never reach a dialog.
TEST(FileDialog, OneDialogAtATime) {
    // Declared ahead of its value because the handler below captures it by reference and looks up
    // operations in it when it runs, by which time the table is filled.
    ShellOperations operations;
    std::vector<std::string> shown;
    std::vector<std::expected<Json, std::string>> meanwhile;
    operations = make_file_dialog_operations([&](const FileDialogRequest& request) -> std::expected<Json, std::string> {
        shown.push_back(request.title);
        // Called from inside the handler, while the first dialog still counts as open. If either
        // call got through, it would enter this same handler again and recurse.
        meanwhile.push_back(operations.at(std::string(save_file_operation))(Json{{"title", "second"}}));
        meanwhile.push_back(operations.at(std::string(open_file_operation))(Json{{"title", "third"}}));
        const std::string chosen = "/home/me/" + request.title + ".csv";
        return file_dialog_answer(&chosen);
    });
    const auto open = operations.at(std::string(open_file_operation));
    EXPECT_EQ(open(Json{{"title", "first"}}), Json("/home/me/first.csv"));
    // The refused calls never reached the handler, or their titles would be listed as well.
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
    ASSERT_EQ(meanwhile.size(), 2U);
    for (const auto& refused : meanwhile) {
        // Both kinds share one busy state: the save call is refused with the same text as the open
        // call, although an open dialog holds it.
        EXPECT_EQ(refused, std::unexpected(std::string(file_dialog_busy_text)));
    }
    // Closed again: the next one opens.
    meanwhile.clear();
    EXPECT_EQ(operations.at(std::string(save_file_operation))(Json{{"title", "later"}}), Json("/home/me/later.csv"));
    // A title that is not a string is refused before the handler runs, so `shown` gains nothing
    // from this call.
    EXPECT_FALSE(open(Json{{"title", 7}}));
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "later"}));
}

TEST(FileDialog, TheAnswerIsThePathOrNull) {
    EXPECT_EQ(file_dialog_answer(nullptr), Json(nullptr));
    const std::string chosen = "/home/me/下载/run 1.csv";
    EXPECT_EQ(file_dialog_answer(&chosen), Json(chosen));
    // In UTF-8 the byte E9 starts a three-byte sequence, and the '.' after it cannot continue one,
    // so this path has no valid JSON text and must come back as an error.
    const std::string latin1 = "/home/me/caf\xE9.csv";
    const auto refused = file_dialog_answer(&latin1);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not UTF-8"), std::string::npos);
}

} // namespace
} // namespace lorvane::shell

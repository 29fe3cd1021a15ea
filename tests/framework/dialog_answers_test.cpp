#include "framework/dialog_answers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessary::framework {
namespace {

TEST(ScriptedDialogAnswers, AnswersInOrderThenWithTheDefaults) {
  AutomationOptions options;
  options.enabled = true;
  options.dialog_answers = {Json("/tmp/a.png"), Json{{"show", true}}, Json::array({"/x", "/y"})};
  ScriptedDialogAnswers answers(options);
  EXPECT_EQ(answers.next("open"), Json("/tmp/a.png"));
  EXPECT_EQ(answers.next("open"), std::nullopt);  // this one is shown for real
  EXPECT_EQ(answers.next("save"), Json::array({"/x", "/y"}));
  // The list is used up: ask and confirm say no, the others answer null.
  for (const char* command : {"ask", "confirm"}) EXPECT_EQ(answers.next(command), Json(false)) << command;
  for (const char* command : {"open", "save", "message"}) EXPECT_EQ(answers.next(command), Json(nullptr)) << command;
}

TEST(ScriptedDialogAnswers, OutsideTheAutomationBuildEveryDialogIsShown) {
  AutomationOptions options;
  options.dialog_answers = {Json("/tmp/a.png")};
  ScriptedDialogAnswers answers(options);
  EXPECT_EQ(answers.next("open"), std::nullopt);
  EXPECT_EQ(ScriptedDialogAnswers().next("ask"), std::nullopt);
}

}  // namespace
}  // namespace tessary::framework

/*
 * Hands out the automation build's scripted dialog answers in order, one per dialog command.
 */
#include "framework/dialog_answers.h"

namespace tessary::framework {

ScriptedDialogAnswers::ScriptedDialogAnswers(const AutomationOptions& options)
    : enabled_(options.enabled), answers_(options.dialog_answers.begin(), options.dialog_answers.end()) {}

std::optional<Json> ScriptedDialogAnswers::next(const std::string& command) {
  if (!enabled_) return std::nullopt;
  Json answer = nullptr;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
    // This answer uses up its place in the list and still shows the real dialog.
    if (answer == Json{{"show", true}}) return std::nullopt;
  } else if (command == "ask" || command == "confirm") {
    answer = false;
  }
  return answer;
}

}  // namespace tessary::framework

#pragma once
// The automation build never shows a dialog that nobody could close: it answers from the scripted list
// of its options, and with false (ask, confirm) or null once the list is used up. The scripted answer
// {"show": true} shows the real dialog instead, for a test that closes it itself.

#include <deque>
#include <optional>
#include <string>

#include "framework/framework.h"

namespace tessary::framework {

class ScriptedDialogAnswers {
 public:
  ScriptedDialogAnswers() = default;
  explicit ScriptedDialogAnswers(const AutomationOptions& options);

  // The answer to the dialog command `command` (open, save, ask, confirm or message), or nothing when
  // the real dialog is to be shown: always outside the automation build.
  std::optional<Json> next(const std::string& command);

 private:
  bool enabled_ = false;
  std::deque<Json> answers_;
};

}  // namespace tessary::framework

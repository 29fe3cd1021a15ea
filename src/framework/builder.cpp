// The application builder's settings; building the application itself needs the window system and
// lives with the main loop (gtk/main_loop.cpp).

#include <utility>

#include "framework/framework.h"

namespace tessary::framework {

Extension dialog_extension() { return {"dialog"}; }
Extension shell_extension() { return {"shell"}; }
Extension fs_extension() { return {"fs"}; }

Builder::Builder() = default;

Builder& Builder::plugin(Extension extension) {
  std::erase_if(extensions_, [&](const Extension& e) { return e.name == extension.name; });
  extensions_.push_back(std::move(extension));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::automation(AutomationOptions options) {
  automation_ = std::move(options);
  return *this;
}
Builder& Builder::on_page_lost(PageLossHandler handler) {
  page_lost_ = std::move(handler);
  return *this;
}

}  // namespace tessary::framework

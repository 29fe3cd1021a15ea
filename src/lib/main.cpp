// The process entry. The product reads no command line; the automation build (tests only) reads its
// dialog answers from it.

#include <exception>
#include <string>

#include "lib/app.h"

int main(int argc, char** argv) {
  try {
#ifdef TESSARY_AUTOMATION
    tessary::lib::app_main(tessary::lib::automation_options(argc, argv));
#else
    (void)argc;
    (void)argv;
    tessary::lib::app_main();
#endif
  } catch (const std::exception& e) {
    tessary::lib::fatal_exit(std::string("fatal error: ") + e.what());
  } catch (...) {
    tessary::lib::fatal_exit("fatal error");
  }
  return 0;
}

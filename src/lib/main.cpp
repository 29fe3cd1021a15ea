// The process entry. The product reads no command line; the automation build (tests only) reads its
// dialog answers from it.

#include <csignal>
#include <exception>
#include <string>

#include "lib/app.h"

int main(int argc, char** argv) {
  // Under a file-size limit a write past it then fails with "File too large", which fails only that
  // file, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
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

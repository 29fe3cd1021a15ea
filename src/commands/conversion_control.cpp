/*
 * Holds the two process-wide control bytes; pause, resume and cancel each write the state byte
 * only while IS_CONVERTING reads 1, and otherwise do nothing.
 */
#include "commands/conversion_control.h"

namespace tessary::commands {

std::atomic<std::uint8_t> IS_CONVERTING{0};
std::atomic<std::uint8_t> CONVERSION_STATE{STATE_RUNNING};

namespace {
void store_if_converting(std::uint8_t state) {
  if (IS_CONVERTING.load(std::memory_order_seq_cst) == 1) {
    (void)CONVERSION_STATE.exchange(state, std::memory_order_seq_cst);
  }
}
}  // namespace

void pause_conversion() { store_if_converting(STATE_PAUSED); }
void resume_conversion() { store_if_converting(STATE_RUNNING); }
void cancel_conversion() { store_if_converting(STATE_CANCELLED); }

}  // namespace tessary::commands

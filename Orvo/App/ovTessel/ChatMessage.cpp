// The equality and order of a chat message: its poster, then its time by
// its signed ticks, then its text.
#include "ovObject/GeneratedCode.h"
#include "ovTessel/gen/MChatMessage.h"

namespace orvo {

bool operator==(const MChatMessage_model& a, const MChatMessage_model& b) {
  return a.UserId == b.UserId && a.Time.m_ticks == b.Time.m_ticks && a.Text == b.Text;
}

bool operator<(const MChatMessage_model& a, const MChatMessage_model& b) {
  if (const int c = gen::Order(a.UserId, b.UserId)) return c < 0;
  if (const int c = gen::Order(a.Time.m_ticks, b.Time.m_ticks)) return c < 0;
  return gen::Order(a.Text, b.Text) < 0;
}

}  // namespace orvo

/*
 * Packs two leader page choices into one integer, razevodor times ten plus batch, and unpacks it;
 * 0 gives the default choices.
 */
#include "engine/qan_properties.h"

namespace engine {

LeaderPageChoices decode_do_not_add(long value) {
  if (value == 0) return {};
  LeaderPageChoices c;
  c.razevodor = value > 12 ? kDropLeaderPage : kKeepLeaderPage;
  c.batch = value % 2 == 0 ? kDropLeaderPage : kKeepLeaderPage;
  return c;
}

int encode_do_not_add(const LeaderPageChoices& choices) {
  return choices.razevodor * 10 + choices.batch;
}

}  // namespace engine

#include "test_host.h"

#include "host.h"
#include "link.h"

namespace quorl::test {

void install_test_host() {
    static bool done = false;
    if (done) return;
    done = true;
    sim::LinkFacts facts;
    facts.game_timestamp = 0;
    sim::fill_link(QUORL_LINK, facts);
    rt::record_link();
}

}  // namespace quorl::test

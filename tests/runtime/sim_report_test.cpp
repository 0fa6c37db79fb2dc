#include "runtime/sim/report.h"

#include <gtest/gtest.h>

namespace zyrt::sim {
namespace {

TEST(SimReport, ShowsKindsDatesCountersLayoutAndFaults) {
    SimState state = DefaultState();
    state.ports[1].boxes[0].faults.readError = 8;
    state.ports[1].boxes[0].faults.unplugged = true;
    const std::string text = DescribeState(state, DayFromCivil(2027, 12, 30));
    for (const char* expected : {
             "Port USB (number 1), connector C1,05|C3,12\n",
             "  Box 4-1234567: type 3 (version 3, asic build 0), programming counter 5",
             "Master Entry     0x200      10:0\n",
             "User Data Entry  0x302      0:0                    data 5-1000\n",
             "limit counter 7 (change count 0)\n",
             "expires 2027-12-31 (1 days left)\n",
             "expires 2030-12-31 (1097 days left)\n",
             "Locked slot      0xD06",
             "user      areas: 0: 0-54, 1: 55-59, 2: empty, 3: 60-62\n",
             "protected areas: 0: 35-42, 1: empty, 2: empty, 3: 43-62\n",
             "Port LPT1 (number 2), address 0x0378, bus ISA[0], connector C2,07\n",
             "    faults: read error 8, unplugged\n",
             "  cluster 2 Render: firm:user 20:2, 0 of 2 licences free\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
    EXPECT_NE(DescribeState(state, DayFromCivil(2031, 1, 1)).find("expires 2030-12-31 (expired)"),
              std::string::npos);
}

}  // namespace
}  // namespace zyrt::sim

#include "engine/core/RunCosts.h"

tv::ReceiveCosts& tv::receiveCosts()
{
    static ReceiveCosts costs;
    return costs;
}

tv::SendCosts& tv::sendCosts()
{
    static SendCosts costs;
    return costs;
}
